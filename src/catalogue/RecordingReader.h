#pragma once
// A recording open for reading as a borrower gets it: the frames through the AVI reader and
// the side data (header block, GPS, G-sensor, IQ) through the codec. Both point into one codec
// object that stays with its owner; the borrower hands it back by closing it there.
#include "container/reader/AVIDec.h"
#include "container/reader/YQAVICodecInstance.h"

namespace qrn {

struct RecordingReader {
    AVIDec* decoder = nullptr;
    YQAVICodecInstance* sideData = nullptr;

    explicit operator bool() const { return decoder != nullptr && sideData != nullptr; }
};

}  // namespace qrn
