#pragma once
#include "bible/Ref.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace bible {

// One built-in Bible held in memory: books -> chapters -> verse strings,
// indexed by the book numbers of books(). Loading decompresses and parses the
// whole text once; passage() only indexes the parsed arrays. Used from the
// user-interface thread only.
struct Local {
    QJsonArray books;
    QString id;  // shown after a verse's reference ("RV1909", "KJV")
    QString name;
    QString lang;     // "es" or "en"
    bool ok = false;  // true only when books holds all 66 books

    Local() = default;
    // A resource (":/bible-en-kjv.qz") or file path; never throws, a missing
    // or broken file leaves ok false.
    explicit Local(const QString& resourcePath);

    // The same from the file's bytes: a 4-byte big-endian length followed by
    // a zlib stream of the JSON text.
    static Local fromCompressed(const QByteArray& data);

    // The text of ref (book 0..65, chapter >= 1): one paragraph; verses of a
    // range, a list or a whole chapter each start with their number, and a
    // range across chapters marks each new chapter ("6:1 ..."). Empty when
    // the chapter or verses do not exist.
    QString passage(const Ref& ref) const;

private:
    QString listPassage(const Ref& ref) const;
    QString crossChapterPassage(const Ref& ref) const;
};

// Reina-Valera 1909 and King James Version, each loaded on first use and
// kept until the program exits.
const Local& spanish();
const Local& english();

}  // namespace bible
