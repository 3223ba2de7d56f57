#pragma once
// What a composition paints over the scene's layers: the stream Program's
// lower-third band with its title, or the hall screens' caption box, which
// stays away when the scene has a subtitle layer showing the caption itself
// (`hasSubtitle`). Where each goes, the pixels it may touch, what it shows
// (for the compositor's keys), and its painting, with the text pictures kept
// in the compositor's TextCache. GUI thread only (QPainter, fonts).
#include "scene/CacheKey.h"
#include "scene/Composition.h"
#include "scene/TextCache.h"

#include <QPainter>
#include <QRect>

class Overlay {
public:
    // The lower-third band and the hall caption box of a width x height picture.
    static QRect bandRect(int width, int height);
    static QRect hallCaptionRect(int width, int height);

    // The pixels the band or the hall caption box may touch; empty when
    // nothing is painted.
    static QRect area(const Composition& composition, bool hasSubtitle);
    // What the band or the hall caption box shows, into `key`.
    static void addTo(CacheKey& key, const Composition& composition, bool hasSubtitle);

    // The band (stream Program) or the hall caption box (hall screens).
    static void paint(QPainter& painter, TextCache& texts, const Composition& composition, bool hasSubtitle);
    static void paintBand(QPainter& painter, TextCache& texts, const Composition& composition);

private:
    static void paintHallCaption(QPainter& painter, TextCache& texts, const Composition& composition);
};
