/*
 * Hands out the remembered converter or stream encoder if it is alive, matches the request and
 * polls clean; otherwise builds a new one and remembers that instead.
 */
#include "output/SharedEncoding.h"

std::shared_ptr<PictureConverter> SharedEncoding::converter(int width, int height, PixelOrder order) {
    std::shared_ptr<PictureConverter> live = sharedConverter.lock();
    if (live && !live->poll() && live->width == width && live->height == height && live->order == order) return live;
    live = std::make_shared<PictureConverter>(width, height, order);
    sharedConverter = live;
    return live;
}

std::shared_ptr<StreamEncoder> SharedEncoding::streamEncoder(int width, int height, PixelOrder order, int bitrate) {
    std::shared_ptr<StreamEncoder> live = sharedEncoder.lock();
    if (live && !live->poll() && live->converter->width == width && live->converter->height == height &&
        live->converter->order == order && live->bitrate == bitrate)
        return live;
    // Going through converter() lets the encoder share a matching conversion already in use. If
    // construction throws, sharedEncoder keeps what it had.
    live = std::make_shared<StreamEncoder>(bitrate, converter(width, height, order));
    sharedEncoder = live;
    return live;
}
