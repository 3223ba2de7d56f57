#include "bible/Local.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace bible {

Local::Local(const QString& resourcePath) {
    QFile file(resourcePath);
    if (file.open(QIODevice::ReadOnly)) *this = fromCompressed(file.readAll());
}

Local Local::fromCompressed(const QByteArray& data) {
    // qUncompress warns and returns empty on a truncated or corrupt stream;
    // the empty text then parses to an empty object.
    const QJsonObject root = QJsonDocument::fromJson(qUncompress(data)).object();
    Local bible;
    bible.id = root.value(QLatin1String("id")).toString();
    bible.name = root.value(QLatin1String("name")).toString();
    bible.lang = root.value(QLatin1String("lang")).toString();
    bible.books = root.value(QLatin1String("books")).toArray();
    bible.ok = bible.books.size() == 66;
    return bible;
}

QString Local::passage(const Ref& ref) const {
    if (ref.chapter < 1) return {};
    const QJsonArray chapters = books.at(ref.book).toArray();
    if (chapters.size() < ref.chapter) return {};
    const QJsonArray verses = chapters.at(ref.chapter - 1).toArray();
    const int count = int(verses.size());
    int first = 1;
    int last = count;
    if (ref.verse >= 1) {
        if (ref.verse > count) return {};
        first = ref.verse;
        last = std::min(ref.lastVerse, count);
    }
    if (count < 1 || first > last) return {};
    if (first == last) return verses.at(first - 1).toString();
    QStringList pieces;
    for (int v = first; v <= last; ++v) pieces << QString::number(v) + u' ' + verses.at(v - 1).toString();
    return pieces.join(u' ');
}

const Local& spanish() {
    static const Local bible(QStringLiteral(":/bible-es-rv1909.qz"));
    return bible;
}

const Local& english() {
    static const Local bible(QStringLiteral(":/bible-en-kjv.qz"));
    return bible;
}

}  // namespace bible
