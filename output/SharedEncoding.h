#pragma once
// The stages the outputs of one studio share: one conversion to I420 per
// size and byte order (the recording and the stream encoder), and one
// stream encoder (every destination). Held weakly: a stage lives as long as
// an output uses it, so it is made when the first output of its kind
// starts and goes with the last one, on the worker thread that destroys
// that output. GUI thread.
#include "output/PictureConverter.h"
#include "output/PixelOrder.h"
#include "output/StreamEncoder.h"

#include <memory>

class SharedEncoding {
public:
    // The live stage of that size, order (and bitrate), or a new one; a new
    // one throws the outputs' texts. A stage that failed is never handed out
    // again: the outputs that hold it are ending (on worker threads that may
    // take a while), and the next output gets a stage of its own.
    std::shared_ptr<PictureConverter> converter(int width, int height, PixelOrder order);
    std::shared_ptr<StreamEncoder> streamEncoder(int width, int height, PixelOrder order, int bitrate);

private:
    std::weak_ptr<PictureConverter> sharedConverter;
    std::weak_ptr<StreamEncoder> sharedEncoder;
};
