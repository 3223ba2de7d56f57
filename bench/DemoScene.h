#pragma once
// The service scene the benchmarks measure: above the camera, a picture in a
// corner, a welcome text and a subtitle box, with three caption phrases.
#include "scene/Layer.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace bench {

inline std::vector<Layer> serviceLayers(const std::shared_ptr<orvessa::Frame>& logo) {
    Layer picture;
    picture.kind = Layer::Image;
    picture.image = logo;
    picture.rect = QRectF(0.78, 0.04, 0.18, 0.18);
    Layer text;
    text.kind = Layer::Text;
    text.text = "Bienvenidos al culto dominical";
    text.rect = QRectF(0.05, 0.05, 0.6, 0.12);
    Layer subtitle;
    subtitle.kind = Layer::Subtitle;
    subtitle.rect = QRectF(0.05, 0.45, 0.9, 0.3);
    subtitle.size = 48;
    return {picture, text, subtitle};
}

inline QStringList captionPhrases() {
    return {"For God so loved the world,", "that he gave his only begotten Son,",
            "that whosoever believeth in him should not perish."};
}

}  // namespace bench
