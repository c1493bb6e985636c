// qf_sample: the suite's main job without a user interface. Loads a slideshow project (the
// bundled sample by default), mixes its background music into one MP3 as the publish
// dialog does, and publishes it four times: an album folder (XML folder kind), a single
// SWF movie, an HTML page with its movie and an executable, each into its own folder below
// the output folder. Prints progress and the output folder; exits non-zero when anything
// failed.
//
// Usage: qf_sample <project file or folder holding one> [<output folder>]
// Without an output folder the run goes into this process's work folder, which is removed
// again at the end (a check that the whole job works).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/LUClasses.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/MediaEncoder.h"
#include "project/Publish.h"
#include "project/RLWProj.h"
#include "vcl/Classes.h"

namespace {

struct OutputKind {
  BYTE kind;            // the project's publish kind
  const char16_t* dir;  // folder below the output folder
  const char16_t* ext;  // extension of the output path; empty for the folder kind
  const char* caption;
};

// The XML folder first: it is the album a person opens; the single-file kinds reuse the
// export images it made.
const OutputKind kKinds[] = {
    {3, u"album", u"", "album folder"},
    {0, u"swf", u".swf", "SWF movie"},
    {4, u"html", u".html", "HTML page"},
    {5, u"exe", u".exe", "executable"},
};

bool isRelative(const WideString& path) {
  return !path.empty() && path[0] != u'/' && path[0] != u'\\' && !(path.size() > 1 && path[1] == u':');
}

WideString resolved(const WideString& path, const WideString& base) {
  return isRelative(path) ? WideExpandFileName(base + path) : path;
}

// A project shipped with the program names its files relative to its own folder (photos,
// music) and to the program folder (transitions), so it works wherever it is installed.
void resolveRelativePaths(TRLWProj& proj, const WideString& projectFolder) {
  TPhotoList* photos = proj.GetImages();
  for (int i = 0; i < photos->Count(); ++i) {
    TImageObj* photo = photos->Items(i);
    photo->SetFileName(resolved(photo->GetFileName(), projectFolder));
    photo->SetOutFile(resolved(photo->GetOutFile(), projectFolder));
    photo->SetTransEffect(resolved(photo->GetTransEffect(), App->ExeFolder));
  }
  TAudioList* musics = proj.GetBKMusics();
  for (int i = 0; i < musics->Count(); ++i)
    musics->Items(i)->SetFileName(resolved(musics->Items(i)->GetFileName(), projectFolder));
}

// Mixes the background music list into one MP3 in the work folder, as the publish dialog
// does before the engine runs: each clip placed after the one before, with its volume and
// three-second fades. False when a clip cannot be read or the encoder fails.
bool mixBackgroundMusic(TRLWProj& proj) {
  TAudioList* musics = proj.GetBKMusics();
  if (musics->Count() == 0) return true;
  if (EnsureEncMgr() == 0) {
    std::fprintf(stderr, "qf_sample: the media encoder is not available\n");
    return false;
  }
  const TAudioOutputFormat format{44100, 2, 16, 0};
  TMediaSlideEncoderEx encoder(nullptr, &format);
  if (!encoder.AudioSlide()) return false;
  double position = 0;
  for (int i = 0; i < musics->Count(); ++i) {
    TAudio* clip = musics->Items(i);
    if (!WideFileExists(clip->GetFileName())) {
      std::fprintf(stderr, "qf_sample: background music not found: %s\n",
                   WideToUTF8(clip->GetFileName()).c_str());
      return false;
    }
    if (clip->GetLength() <= 0) continue;
    TAudioClipPlacement at;
    at.TimelineStart = position;
    at.TimelineEnd = position + clip->GetLength();
    at.SourceStart = clip->GetBeginTime();
    at.SourceEnd = clip->GetBeginTime() + clip->GetLength();
    at.Volume = clip->GetVolume();
    if (!encoder.AudioSlide()->AddAudio(clip->GetFileName(), at, clip->GetFadeIn() ? 3 : 0,
                                        clip->GetFadeOut() ? 3 : 0)) {
      std::fprintf(stderr, "qf_sample: cannot read %s\n", WideToUTF8(clip->GetFileName()).c_str());
      return false;
    }
    position += static_cast<double>(static_cast<std::int64_t>(clip->GetLength() + 0.5));
  }
  if (position == 0) return true;
  const WideString merged = App->WorkFolder + u"RLW5_BKMusic.mp3";
  std::int32_t endStage = 0;
  encoder.OnProgress = [&endStage](TMediaEncoder*, std::int32_t stage, std::int32_t, std::int32_t,
                                   std::intptr_t) {
    if (stage >= 2 && stage <= 5) endStage = stage;
    return true;
  };
  encoder.SetOutputFile(merged);
  TEncodeParam param = Mp3EncodeParam();
  encoder.SetEncodeParam(&param);
  if (encoder.Start(nullptr) != 0) return false;
  // The encoder reports on this thread through the synchronize queue; stage 2 is success.
  while (endStage == 0) CheckSynchronize(100);
  if (endStage != 2 || !WideFileExists(merged)) return false;
  musics->MergedFile = merged;
  std::printf("  background music mixed (%.0f s)\n", position);
  return true;
}

// Without a desktop the engine's messages go to the console.
void printMessage(HWND, const WideString& text, UINT) {
  std::fprintf(stderr, "qf_sample: %s\n", WideToUTF8(text).c_str());
}

// One line per photo into a log; on a terminal the line is rewritten in place.
void printProgress(const WideString& text, int position, int total, bool) {
  static const bool terminal = isatty(fileno(stdout)) != 0;
  std::printf(terminal ? "\r    %s %d/%d" : "    %s %d/%d\n", WideToUTF8(text).c_str(), position, total);
  if (terminal && position >= total) std::printf("\n");
  std::fflush(stdout);
}

bool publishOne(TRLWProj& proj, const OutputKind& k, const WideString& outRoot, const WideString& name) {
  const WideString folder = WideIncludeTrailingBackslash(outRoot + k.dir);
  if (!WideDirectoryExists(folder) && !ForceFolder(ToNativePath(folder), 0700)) return false;
  WideString target;
  if (k.ext[0] == 0) {
    target = NormalizeFolder(folder + name);
    CleanOutputFolder(target);
    if (!WideDirectoryExists(target) && !ForceFolder(ToNativePath(target), 0700)) return false;
  } else {
    target = folder + name + k.ext;
  }
  proj.PublishKind = k.kind;
  proj.OutputPath = target;
  std::printf("  %s -> %s\n", k.caption, WideToUTF8(target).c_str());
  std::fflush(stdout);
  TPublish engine(&proj, 0);
  engine.OnProgress = printProgress;
  return engine.Execute();
}

WideString findProject(const WideString& given) {
  if (!WideDirectoryExists(given)) return given;
  TStringList found;
  ListFilesByExt(WideIncludeTrailingBackslash(given), u".rwp", &found, true);
  return found.Count() > 0 ? found[0] : WideString();
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLineArgs(argc, argv);
  if (WideParamCount() < 1) {
    std::fprintf(stderr, "usage: qf_sample <project file or folder> [<output folder>]\n");
    return 2;
  }
  const WideString project = findProject(WideExpandFileName(WideParamStr(1)));
  if (project.empty() || !WideFileExists(project)) {
    std::fprintf(stderr, "qf_sample: no project at %s\n", WideToUTF8(WideParamStr(1)).c_str());
    return 1;
  }
  InitApp(1);
  TPublish::ShowMessage = printMessage;
  const bool keep = WideParamCount() >= 2;
  const WideString outRoot = WideIncludeTrailingBackslash(keep ? WideExpandFileName(WideParamStr(2))
                                                               : App->WorkFolder + u"SampleOutput");

  int failures = 0;
  {
    TRLWProj proj;
    if (!proj.LoadProject(project)) {
      std::fprintf(stderr, "qf_sample: cannot load %s\n", WideToUTF8(project).c_str());
      DoneApp();
      return 1;
    }
    resolveRelativePaths(proj, WideIncludeTrailingBackslash(WideExtractFileDir(project)));
    std::printf("Publishing %s (%d photos)\n", WideToUTF8(project).c_str(), proj.GetImageCount());
    if (!mixBackgroundMusic(proj)) {
      std::fprintf(stderr, "qf_sample: mixing the background music failed\n");
      ++failures;
    }
    const WideString name = ExtractBaseName(project);
    for (const auto& k : kKinds) {
      bool ok = false;
      try {
        ok = publishOne(proj, k, outRoot, name);
      } catch (const Exception& e) {
        std::fprintf(stderr, "qf_sample: %s: %s\n", k.caption, WideToUTF8(e.Message()).c_str());
      }
      if (!ok) {
        std::fprintf(stderr, "qf_sample: publishing the %s failed\n", k.caption);
        ++failures;
      }
    }
  }
  std::printf("%s: %s\n", failures ? "Failed" : "Published", WideToUTF8(outRoot).c_str());
  if (!keep) RemoveWorkFolder();
  DoneApp();
  return failures ? 1 : 0;
}
