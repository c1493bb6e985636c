// A minimal SWF movie writer for the program folder's self-made movies and for test
// fixtures: header, FileAttributes, optional Metadata (a payload that tells movies apart
// in published outputs), SetBackgroundColor, ShowFrame per frame and End.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfwriter {

struct MovieOptions {
  int width = 720;  // stage in pixels
  int height = 540;
  std::uint16_t frameRate88 = 12 * 256;  // 8.8 fixed point
  std::uint16_t frames = 1;
  std::uint8_t version = 8;
  std::uint32_t background = 0xFFFFFF;  // RGB
  bool compressed = false;              // "CWS": zlib body from offset 8
  std::string payload;                  // written as a Metadata tag when not empty
};

// The complete movie file as bytes.
std::vector<std::uint8_t> WriteMovie(const MovieOptions& options);

// Writes the movie to path; false on an I/O error.
bool WriteMovieFile(const std::string& path, const MovieOptions& options);

}  // namespace swfwriter
