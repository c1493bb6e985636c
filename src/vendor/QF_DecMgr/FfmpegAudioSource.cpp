/*
 * Opens media files through libavformat, turns the best audio stream into interleaved float
 * samples on demand, and describes the video stream without decoding it. An audio source keeps the
 * format context, decoder and resampler open. Read takes from the pending_ buffer, decodeMore
 * refills it one decoded frame at a time, and appendFrame converts each frame and trims samples
 * that lie before a seek target. Seek resets all three stages and records a target, so the first
 * frame decoded afterwards can be cut at the exact sample.
 */
#include "FfmpegAudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Files come from the user's folders; cap the channel count we hand on.
constexpr int kMaxChannels = 8;

// Returns a context with its stream details filled in, or null; a context that opened but could
// not be probed is closed before returning.
AVFormatContext* openInput(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return nullptr;
  }
  return fmt;
}

double streamDuration(AVFormatContext* fmt, AVStream* st) {
  // A stream's duration counts in its own time base, e.g. 441000 in 1/44100 is 10 s. Failing that,
  // the container's is used, in AV_TIME_BASE units; 0 when neither is known.
  if (st && st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(st->time_base);
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
    return fmt->duration / static_cast<double>(AV_TIME_BASE);
  return 0;
}

std::uint32_t codecFourCC(AVCodecID id) {
  const char* name = avcodec_get_name(id);
  // The codec's short name is upper-cased and cut to four characters, then QfFourCC pads it with
  // blanks; e.g. mp3 gives "MP3 ".
  char buf[5] = {0};
  for (int i = 0; i < 4 && name[i]; ++i)
    buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return QfFourCC(buf);
}

void describeVideo(AVFormatContext* fmt, AVStream* st, QfVideoInfo& v) {
  v.Width = st->codecpar->width;
  v.Height = st->codecpar->height;
  AVRational r = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
  v.FrameRate = r.den ? av_q2d(r) : 0;
  v.Duration = streamDuration(fmt, st);
  v.CodecFourCC = codecFourCC(st->codecpar->codec_id);
  v.BitRate = static_cast<std::int32_t>(std::min<std::int64_t>(st->codecpar->bit_rate, INT32_MAX));
  v.FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(st->nb_frames, INT32_MAX));
}

void describeAudio(AVFormatContext* fmt, AVStream* st, QfAudioInfo& a) {
  a.SampleRate = st->codecpar->sample_rate;
  // A stream with more than kMaxChannels channels is mixed down by the resampler that
  // FfmpegAudioSource::open sets up for this capped count.
  a.Channels = std::min(st->codecpar->ch_layout.nb_channels, kMaxChannels);
  a.BitsPerSample = 32;  // delivered as float
  a.Duration = streamDuration(fmt, st);
  a.CodecFourCC = codecFourCC(st->codecpar->codec_id);
  a.BitRate = static_cast<std::int32_t>(std::min<std::int64_t>(st->codecpar->bit_rate, INT32_MAX));
}

}  // namespace

std::unique_ptr<FfmpegAudioSource> FfmpegAudioSource::open(const std::string& path) {
  std::unique_ptr<FfmpegAudioSource> src(new FfmpegAudioSource);
  src->fmt_ = openInput(path);
  if (!src->fmt_) return nullptr;
  const AVCodec* dec = nullptr;
  src->stream_ = av_find_best_stream(src->fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
  if (src->stream_ < 0 || !dec) return nullptr;
  AVStream* st = src->fmt_->streams[src->stream_];
  if (st->codecpar->sample_rate <= 0 || st->codecpar->ch_layout.nb_channels <= 0) return nullptr;
  src->codec_ = avcodec_alloc_context3(dec);
  if (!src->codec_ || avcodec_parameters_to_context(src->codec_, st->codecpar) < 0) return nullptr;
  // The packet time base lets the decoder stamp frames in stream units, which appendFrame rescales
  // after a seek.
  src->codec_->pkt_timebase = st->time_base;
  if (avcodec_open2(src->codec_, dec, nullptr) < 0) return nullptr;
  describeAudio(src->fmt_, st, src->info_);

  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, src->info_.Channels);
  // The output rate equals the stream's own rate, so the resampler changes only the sample format
  // and, when capped, the channel layout.
  int rc = swr_alloc_set_opts2(&src->swr_, &outLayout, AV_SAMPLE_FMT_FLT, src->info_.SampleRate,
                               &src->codec_->ch_layout, src->codec_->sample_fmt, src->codec_->sample_rate, 0,
                               nullptr);
  av_channel_layout_uninit(&outLayout);
  if (rc < 0 || swr_init(src->swr_) < 0) return nullptr;
  src->frame_ = av_frame_alloc();
  src->packet_ = av_packet_alloc();
  if (!src->frame_ || !src->packet_) return nullptr;
  return src;
}

FfmpegAudioSource::~FfmpegAudioSource() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  swr_free(&swr_);
  avcodec_free_context(&codec_);
  avformat_close_input(&fmt_);
}

void FfmpegAudioSource::appendFrame(AVFrame* frame) {
  const int ch = info_.Channels;
  // Sample-exact seeking: the first frame after a seek tells where it starts.
  if (seekTarget_ >= 0) {
    std::int64_t start = seekTarget_;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      AVRational tb = fmt_->streams[stream_]->time_base;
      // Worked case: a seek to 10 s at 44100 Hz sets a target of 441000; a first frame stamped
      // 9.98 s starts at 440118, so 882 frames are discarded. Without a timestamp, nothing is
      // discarded.
      start = av_rescale_q(frame->best_effort_timestamp, tb, AVRational{1, info_.SampleRate});
    }
    discard_ = std::max<std::int64_t>(0, seekTarget_ - start);
    seekTarget_ = -1;
  }
  // This leaves room for the converted frame plus anything the resampler buffered. pending_ grows
  // by that much, then shrinks back to what was actually produced.
  int outMax = swr_get_out_samples(swr_, frame->nb_samples);
  if (outMax <= 0) return;
  std::size_t old = pending_.size();
  pending_.resize(old + static_cast<std::size_t>(outMax) * ch);
  auto* out = reinterpret_cast<std::uint8_t*>(pending_.data() + old);
  int got = swr_convert(swr_, &out, outMax, const_cast<const std::uint8_t**>(frame->extended_data),
                        frame->nb_samples);
  if (got < 0) got = 0;
  std::int64_t drop = std::min<std::int64_t>(discard_, got);
  discard_ -= drop;
  if (drop > 0)
    std::memmove(pending_.data() + old, pending_.data() + old + drop * ch, (got - drop) * ch * sizeof(float));
  pending_.resize(old + static_cast<std::size_t>(got - drop) * ch);
}

bool FfmpegAudioSource::decodeMore() {
  while (!eof_) {
    int rc = avcodec_receive_frame(codec_, frame_);
    if (rc == 0) {
      appendFrame(frame_);
      av_frame_unref(frame_);
      return true;
    }
    if (rc == AVERROR_EOF) {
      eof_ = true;
      break;
    }
    // The decoder wants more input.
    rc = av_read_frame(fmt_, packet_);
    if (rc < 0) {
      // At end of input or on a read error, a null packet puts the decoder into draining; later
      // receives return its last frames and then EOF.
      avcodec_send_packet(codec_, nullptr);  // drain what the decoder still holds
      continue;
    }
    if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
  }
  return false;
}

int FfmpegAudioSource::Read(float* dst, int frames) {
  const int ch = info_.Channels;
  int done = 0;
  while (done < frames) {
    std::size_t avail = (pending_.size() - pendingPos_) / ch;
    if (avail == 0) {
      pending_.clear();
      pendingPos_ = 0;
      // decodeMore may return true having added no samples, e.g. when a whole frame falls inside
      // the post-seek discard, so the loop tests avail again.
      if (!decodeMore()) break;
      continue;
    }
    std::size_t n = std::min<std::size_t>(avail, frames - done);
    std::memcpy(dst + static_cast<std::size_t>(done) * ch, pending_.data() + pendingPos_,
                n * ch * sizeof(float));
    pendingPos_ += n * ch;
    done += static_cast<int>(n);
  }
  return done;
}

bool FfmpegAudioSource::Seek(double seconds) {
  // The negated test also sends NaN to 0.
  if (!(seconds >= 0)) seconds = 0;
  std::int64_t ts = static_cast<std::int64_t>(seconds * AV_TIME_BASE);
  // Seeks to the key frame at or before the target, or to the start if that fails; the sample
  // discard then skips forward to the target.
  if (av_seek_frame(fmt_, -1, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(fmt_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(codec_);
  // The resampler is emptied and reinitialised so that no samples from the old position reach
  // pending_.
  swr_convert(swr_, nullptr, 0, nullptr, 0);
  swr_init(swr_);
  pending_.clear();
  pendingPos_ = 0;
  eof_ = false;
  seekTarget_ = std::llround(seconds * info_.SampleRate);
  discard_ = 0;
  return true;
}

std::unique_ptr<FfmpegVideoSource> FfmpegVideoSource::open(const std::string& path) {
  AVFormatContext* fmt = openInput(path);
  if (!fmt) return nullptr;
  std::unique_ptr<FfmpegVideoSource> src;
  int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Cover pictures inside music files are not video.
  if (idx >= 0 && !(fmt->streams[idx]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    src.reset(new FfmpegVideoSource);
    describeVideo(fmt, fmt->streams[idx], src->info_);
  }
  // The file is closed right away; the source keeps only the description.
  avformat_close_input(&fmt);
  return src;
}

bool probeMediaFile(const std::string& path, QfMediaFileInfo& out) {
  AVFormatContext* fmt = openInput(path);
  if (!fmt) return false;
  out = QfMediaFileInfo{};
  int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0 && !(fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    out.HasVideo = 1;
    describeVideo(fmt, fmt->streams[v], out.Video);
  }
  int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0) {
    out.HasAudio = 1;
    describeAudio(fmt, fmt->streams[a], out.Audio);
  }
  // The longest of the video, audio and container durations; a missing stream contributes 0.
  out.Duration = std::max({out.Video.Duration, out.Audio.Duration, streamDuration(fmt, nullptr)});
  avformat_close_input(&fmt);
  return out.HasAudio || out.HasVideo;
}
