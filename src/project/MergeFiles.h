// The single-file movie: the SWF-mode preloader, the marker "$$$$$", the length-prefixed
// configuration and every other file the player needs, appended whole. The preloader and
// the data-control movie find each part through the sizes that the configuration and the
// play data give for it, so the order of the parts is the format.
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Classes.h"

class TRLWProj;

// Written after the data-control movie; the movie reads it to know it runs from a
// single-file movie rather than from a published folder.
constexpr std::uint8_t kMergeFlagByte = 0x01;
inline constexpr char kMergeMarker[] = "$$$$$";

struct TMergePart {
  WideString FileName;
  bool Required = true;   // a missing or empty required part fails the container
  bool WithFlag = false;  // followed by kMergeFlagByte
};

// The files of one container in layout order, as the publishing engine collects them.
class TMergePlan {
 public:
  WideString Preloader;  // the work preloader, an uncompressed movie
  WideString Config;     // the work config.xml, written after its length

  // A part the format always has (its file must exist).
  void Add(const WideString& FileName, bool WithFlag = false);
  // A part that is only present when its file exists.
  void AddIfExists(const WideString& FileName);
  // One photo: its transition unless an earlier photo brought the same file (names
  // compared without regard to case), the extras that exist, then its export image.
  void AddPhoto(const WideString& Transition, const std::vector<WideString>& Extras,
                const WideString& ExportImage);

  const std::vector<TMergePart>& Parts() const { return FParts; }

 private:
  std::vector<TMergePart> FParts;
  std::vector<WideString> FTransitions;
};

class TMergeFiles : public TObject {
 public:
  explicit TMergeFiles(TRLWProj* Project) : FProject(Project) {}
  ~TMergeFiles() override;

  WideString TargetPath;

  // Writes the container of the project from the work files of the current publish.
  void Execute();
  // Writes the container at TargetPath: into a temporary file beside it, renamed over
  // the target only when every part was written, so a failure leaves no half movie.
  void ExecutePlan(const TMergePlan& Plan);
  // Appends a file whole at the end of the open output; true when at least one byte was
  // copied (and then the flag byte too, when asked). A missing file raises Exception.
  bool AppendFile(const WideString& FileName, bool WithFlag);

  TRLWProj* Project() const { return FProject; }

 private:
  void WriteParts(const TMergePlan& Plan);
  void AppendRequired(const WideString& FileName, bool WithFlag = false);
  void AppendConfig(const WideString& FileName);

  TRLWProj* FProject;  // not owned
  TStream* FOutput = nullptr;
};

// The parts of a project's container in layout order, from the work files of the publish.
TMergePlan BuildMergePlan(TRLWProj* Project);

// The message of a missing part (the language text MSG_FILE_NOT_FOUND, one "%s").
WideString MergeFileNotFoundText(const WideString& FileName);

// The path helpers the container and the outputs share.
bool ForceOutputFolder(const WideString& Folder);
// True when the file at Path is a plain SWF movie whose header length is its file size:
// only then does "$$$$$" sit where the declared length points.
bool IsSelfSizedPlainSwf(const WideString& Path);
