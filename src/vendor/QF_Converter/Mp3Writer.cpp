/*
 * Encodes interleaved float audio into an MP3 file in three stages. A resampler turns the caller's
 * rate and channel count into the encoder's. An audio FIFO collects the converted samples until a
 * whole encoder frame is there. Each frame then goes through the encoder to the muxer. Calls must
 * come in the order open, any number of write, then finish. The destructor frees whatever open
 * managed to allocate, so a failed open needs no other cleanup.
 */
#include "Mp3Writer.h"

#include <algorithm>

#include "QfResample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Planar float goes into the encoder without another conversion; otherwise take the
// encoder's first format.
AVSampleFormat pickFormat(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_FLTP) return *f;
  return codec->sample_fmts[0];
}

}  // namespace

Mp3Writer::~Mp3Writer() {
  // av_samples_alloc_array_and_samples puts every plane in one buffer that starts at planes_[0],
  // so that buffer is freed before the pointer array.
  if (planes_) av_freep(&planes_[0]);
  av_freep(&planes_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  av_audio_fifo_free(fifo_);
  swr_free(&swr_);
  avcodec_free_context(&enc_);
  if (oc_) {
    if (oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
  }
}

bool Mp3Writer::open(const std::string& path, const Mp3Target& target, int inRate, int inChannels) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  // The LAME encoder is preferred by name, with any other MP3 encoder as the fallback; the
  // container is always MP3, whatever the path's extension.
  if (!codec || avformat_alloc_output_context2(&oc_, nullptr, "mp3", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(oc_, nullptr);
  enc_ = avcodec_alloc_context3(codec);
  if (!st || !enc_) return false;
  enc_->sample_rate = target.sampleRate;
  enc_->bit_rate = target.bitRate;
  enc_->sample_fmt = pickFormat(codec);
  av_channel_layout_default(&enc_->ch_layout, target.channels);
  enc_->time_base = AVRational{1, target.sampleRate};
  if (avcodec_open2(enc_, codec, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(st->codecpar, enc_) < 0) return false;
  st->time_base = enc_->time_base;

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, inChannels);
  // The resampler reads interleaved float at the input rate and writes the encoder's own format,
  // rate and layout, so nothing else converts between write and the FIFO.
  int rc = swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &inLayout,
                               AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0) return false;
  QfKeepMonoLevel(swr_, inChannels, target.channels);
  if (swr_init(swr_) < 0) return false;
  inRate_ = inRate;
  fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, target.channels, 8192);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!fifo_ || !frame_ || !packet_) return false;
  if (avio_open(&oc_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(oc_, nullptr) < 0) return false;
  headerWritten_ = true;
  return true;
}

bool Mp3Writer::write(const float* samples, int frames) {
  // The estimate covers the new input plus what the resampler still buffers; e.g. 1024 frames
  // going from 48000 Hz to 44100 Hz give about 941 plus that delay. The plane buffers only ever
  // grow.
  int outMax = swr_get_out_samples(swr_, frames);
  if (outMax > planesCapacity_) {
    if (planes_) av_freep(&planes_[0]);
    av_freep(&planes_);
    if (av_samples_alloc_array_and_samples(&planes_, nullptr, enc_->ch_layout.nb_channels, outMax,
                                           enc_->sample_fmt, 0) < 0)
      return false;
    planesCapacity_ = outMax;
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
  // A null samples pointer with zero frames makes the resampler flush its remaining output instead
  // of converting new input.
  int got = swr_convert(swr_, planes_, outMax, samples ? &in : nullptr, frames);
  if (got < 0) return false;
  if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes_), got) < got) return false;
  return encodeFifo(false);
}

bool Mp3Writer::sendFrame(AVFrame* frame) {
  if (avcodec_send_frame(enc_, frame) < 0) return false;
  for (;;) {
    int rc = avcodec_receive_packet(enc_, packet_);
    // EAGAIN means the encoder wants more input and EOF means a null frame has drained it fully;
    // both end this call successfully.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    packet_->stream_index = 0;
    // Writing the header may change the stream's time base, so packets are rescaled from the
    // encoder's 1/sampleRate.
    av_packet_rescale_ts(packet_, enc_->time_base, oc_->streams[0]->time_base);
    rc = av_write_frame(oc_, packet_);
    av_packet_unref(packet_);
    if (rc < 0) return false;
  }
}

bool Mp3Writer::encodeFifo(bool flushAll) {
  const int frameSize = enc_->frame_size > 0 ? enc_->frame_size : 1152;
  // Only full frames go out unless flushing, where the last frame may be shorter; e.g. with 2500
  // samples queued and frame size 1152, a normal pass sends two frames and leaves 196.
  while (av_audio_fifo_size(fifo_) >= frameSize || (flushAll && av_audio_fifo_size(fifo_) > 0)) {
    int n = std::min(frameSize, av_audio_fifo_size(fifo_));
    av_frame_unref(frame_);
    frame_->nb_samples = n;
    frame_->format = enc_->sample_fmt;
    frame_->sample_rate = enc_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_, 0) < 0)
      return false;
    if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) < n) return false;
    frame_->pts = pts_;
    pts_ += n;
    if (!sendFrame(frame_)) return false;
  }
  return true;
}

bool Mp3Writer::finish() {
  if (!headerWritten_) return false;
  // Order matters: resampler leftovers reach the FIFO first, then the FIFO empties including a
  // short last frame, then a null frame drains the encoder, and only then is the trailer written.
  if (!write(nullptr, 0)) return false;  // what the resampler still holds
  if (!encodeFifo(true) || !sendFrame(nullptr)) return false;
  return av_write_trailer(oc_) == 0;
}
