// Resampler set-up shared by the media libraries that convert channel layouts.
#pragma once

extern "C" {
#include <libswresample/swresample.h>
}

// A mono source played on two channels keeps its level on both (the default matrix
// would lower it by 3 dB). Call before swr_init.
inline void QfKeepMonoLevel(SwrContext* swr, int inChannels, int outChannels) {
  if (swr && inChannels == 1 && outChannels == 2) {
    const double matrix[2] = {1.0, 1.0};
    swr_set_matrix(swr, matrix, 1);
  }
}
