#include "base/Frame.h"

#include <stdexcept>

namespace orvessa {

Frame::Frame(int w, int h) {
    if (w < 1 || w > 8192 || h < 1 || h > 8192) throw std::runtime_error("Invalid frame dimensions");
    width = w;
    height = h;
    data.assign(size_t(w) * size_t(h) * 4, 0);
    for (size_t i = 3; i < data.size(); i += 4) data[i] = 255;
}

}  // namespace orvessa
