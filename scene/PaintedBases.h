#pragma once
// Which output pictures hold an unchanged base with something painted over
// it, and where: a scene of unchanged layers under a picture-in-picture then
// repaints the picture-in-picture, not the whole frame. A record names the
// picture and the base by their cache keys; any later change to the picture
// changes its key, and the record no longer applies. GUI thread only, like
// the compositor that owns it.
#include <QImage>
#include <QRect>
#include <vector>

class PaintedBases {
public:
    // At most this many records are kept, the oldest dropped first.
    explicit PaintedBases(size_t limit) : limit(limit) {}

    // `target` := `below` (same size and format). When `target` holds what
    // an earlier frame painted over the same `below`, only that part is
    // copied back.
    void restore(QImage& target, const QImage& below);
    // Records that `target`, as it is now, is `below` with `dirty` painted over it.
    void remember(const QImage& target, const QImage& below, QRect dirty);

private:
    struct Painted {
        qint64 target, base;
        QRect dirty;
    };
    std::vector<Painted> records;
    size_t limit;
};
