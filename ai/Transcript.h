#pragma once
#include <QString>

// Texts chosen by the speech language code ("es", "en", anything else).

// Prompt of the phrase transcription request.
QString transcriptionPrompt(const QString& source);
// Prompt of the realtime transcriber's session.
QString livePrompt(const QString& source);
// The form the duplicate filter compares: lower case, only letters, numbers
// and spaces, white space simplified.
QString normalizedTranscript(const QString& text);
