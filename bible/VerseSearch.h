#pragma once
#include "bible/VerseIndex.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// Finding a verse by its words in the built-in Bibles.
//
// Threads: each Bible's index is built once per process, on first demand, on
// a task of the global thread pool that loads its own copy of the Bible
// (nothing it touches is shared with the interface thread). When it is done
// the index is handed to the interface thread through the event loop and
// kept until the program exits. Everything below is called on the interface
// thread, and every callback runs there, through the event loop, never
// inside the call; a callback whose context is destroyed first never runs.
namespace bible {

// lang "en": the King James Version; anything else: Reina-Valera 1909.
// callback(matches) with up to kMaxMatches verses holding every word of
// `words` (VerseIndex::search); an empty list when none does.
void searchVerses(QObject* context, const QString& lang, const QString& words,
                  std::function<void(QList<VerseMatch>)> callback);

// ready(index) once the index of lang's Bible exists (at once through the
// event loop when it already does).
void whenVerseIndexReady(QObject* context, const QString& lang, std::function<void(const VerseIndex&)> ready);

// Starts building lang's index now, so that the first search need not wait
// (for example when the Bible controls are first shown).
void prepareVerseIndex(const QString& lang);

// The index of lang's Bible when it is built, otherwise nullptr.
const VerseIndex* builtVerseIndex(const QString& lang);

}  // namespace bible
