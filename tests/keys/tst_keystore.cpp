// Runs against the Secret Service of the private session that
// scripts/test-session.sh starts (an unlocked throw-away gnome-keyring).
#include "keys/KeyStore.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {

// These bits make 0644, looser than the 0600 expected after the store rewrites the file, so a mode
// check can tell a rewritten file from one left alone.
constexpr QFileDevice::Permissions worldReadable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A failed check returns from this helper alone: the test is marked as failed, but its caller
// carries on with the next line.
void writeSecretsFile(const QByteArray& bytes) {
    QFile file(secretsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Set explicitly because the umask decides the mode of a new file, and truncating an existing
    // one keeps the mode it had.
    QVERIFY(file.setPermissions(worldReadable));
}

// The mask drops the file type bits, so a regular file's 0100600 compares as 0600; 0 means the
// file could not be examined, for instance because it is missing.
unsigned secretsFileMode() {
    struct stat info {};
    return ::stat(QFile::encodeName(secretsFilePath()).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A file that is missing or cannot be opened gives the same empty array as an empty file.
QByteArray secretsFileBytes() {
    QFile file(secretsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The tests share one secrets file and one store. The file is removed before each test function
// and data row, but store entries outlive them, so a test that expects a value stores it first,
// and one that expects nothing uses a name of its own or clears it.
class KeyStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs no test function once this one fails, so without the variable nothing is
    // stored.
    void initTestCase() {
        // Outside the private session these entries would land in the
        // developer's own keyring.
        QVERIFY2(qEnvironmentVariableIsSet("SORVANTA_TEST_SESSION"), "run through scripts/test-session.sh");
    }
    void init() { QFile::remove(secretsFilePath()); }

    // Whether a key is kept, without reading it: "guardada" on the key fields.
    void secretStoredTellsAKeptKeyFromAClearedOne() {
        QVERIFY(storeSecret("stream-Facebook", "fb-kept-1"));
        QVERIFY(secretStored("stream-Facebook"));
        // Storing an empty value is how a key is cleared; afterwards the name counts as not stored
        // and reads as empty.
        QVERIFY(storeSecret("stream-Facebook", ""));
        QVERIFY(!secretStored("stream-Facebook"));
        QCOMPARE(readSecret("stream-Facebook"), QString());
        QVERIFY(storeSecret("stream-Facebook", ""));  // clearing twice is no failure
        QVERIFY(!secretStored("stream-facebook"));    // names keep their case
        // The store's entry is cleared by now, so a positive answer can come only from the file;
        // an empty member there does not count as a kept key.
        writeSecretsFile(R"({"stream-Facebook":"from-file"})");
        QVERIFY(secretStored("stream-Facebook"));
        writeSecretsFile(R"({"stream-Facebook":""})");
        QVERIFY(!secretStored("stream-Facebook"));
    }

    void storedValueReplacesThePreviousOne_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("ASCII key round-trips") << "openai"
                                               << "sk-test-0123456789abcdef";
        QTest::newRow("non-ASCII value round-trips as UTF-8")
            << "apibible" << QString::fromUtf8("clave-ñandú-Ωμέγα-鍵-🔑");
        QTest::newRow("name with a space keeps it") << "stream-Otro RTMP"
                                                    << "live_abc/def?x=1&y=2";
        QTest::newRow("empty value reads back empty") << "stream-Twitch"
                                                      << "";
    }
    void storedValueReplacesThePreviousOne() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        // With an earlier value in place the second store has to replace it; for the empty row,
        // this shows that an existing entry is really cleared.
        QVERIFY(storeSecret(name, "previous value"));
        QCOMPARE(readSecret(name), QString("previous value"));
        QVERIFY(storeSecret(name, value));
        QCOMPARE(readSecret(name), value);
        // The file was removed before this row, so a value found here would mean that storing had
        // written it to disk.
        QVERIFY(readSecretFile(name).isEmpty());
    }

    void namesKeepTheirCaseAndSpaces() {
        QVERIFY(storeSecret("stream-Otro RTMP", "upper"));
        QVERIFY(storeSecret("stream-otro rtmp", "lower"));
        // All three are stored before the first read: if names were folded, a later value would
        // overwrite an earlier one and "upper" would read back as "lower".
        QVERIFY(storeSecret("stream-OtroRTMP", "no space"));
        QCOMPARE(readSecret("stream-Otro RTMP"), QString("upper"));
        QCOMPARE(readSecret("stream-otro rtmp"), QString("lower"));
        QCOMPARE(readSecret("stream-OtroRTMP"), QString("no space"));
    }

    void nameStoredNowhereReadsEmpty() {
        QVERIFY(readSecret("stream-never stored").isEmpty());
        QVERIFY(readSecretFile("stream-never stored").isEmpty());
    }

    // "expected" is what the combined read returns, "fromFile" what the file alone gives. Where
    // the file gives nothing, the two differ because the store's value takes over.
    void secretsFileShadowsOnlyWithNonEmptyStrings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("fromFile");
        QTest::newRow("non-empty member hides the store") << QByteArray(R"({"openai":"from-file"})") << "from-file"
                                                          << "from-file";
        QTest::newRow("empty member does not hide the store") << QByteArray(R"({"openai":""})") << "from-store"
                                                              << "";
        QTest::newRow("number member reads as empty") << QByteArray(R"({"openai":42})") << "from-store"
                                                      << "";
        // The closing brace is missing, so the text does not parse as JSON.
        QTest::newRow("malformed file reads as empty") << QByteArray(R"({"openai": "from-file")") << "from-store"
                                                       << "";
        QTest::newRow("array root reads as empty") << QByteArray(R"(["openai","from-file"])") << "from-store"
                                                   << "";
        QTest::newRow("member of another name is ignored") << QByteArray(R"({"OpenAI":"from-file"})") << "from-store"
                                                           << "";
    }
    void secretsFileShadowsOnlyWithNonEmptyStrings() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(QString, fromFile);
        // Stored before the file is written, because storing removes the file's member of the same
        // name; in the other order nothing would be left to hide the store's value.
        QVERIFY(storeSecret("openai", "from-store"));
        writeSecretsFile(file);
        QCOMPARE(readSecret("openai"), expected);
        QCOMPARE(readSecretFile("openai"), fromFile);
    }

    void storeRemovesOnlyThatMemberAndLocksTheFile() {
        writeSecretsFile(R"({"openai":"old","apibible":"keep","stream-YouTube":"yt"})");
        QVERIFY(storeSecret("openai", "new"));
        QCOMPARE(readSecret("openai"), QString("new"));
        // Compared as parsed JSON, so the spacing and member order of the rewritten file do not
        // matter.
        const QJsonObject left = QJsonDocument::fromJson(secretsFileBytes()).object();
        QCOMPARE(left, QJsonObject({{"apibible", "keep"}, {"stream-YouTube", "yt"}}));
        // The file began as 0644, so the tighter mode has to come from the store's rewrite.
        QCOMPARE(secretsFileMode(), 0600u);
    }

    void storeLeavesFileWithoutThatMemberUntouched_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("malformed file") << QByteArray(R"({"openai": "old")");
        // The unusual spacing and final line feed would not survive a rewrite through JSON, so the
        // byte comparison would notice one.
        QTest::newRow("file with other members") << QByteArray("{ \"apibible\" : \"keep\" }\n");
    }
    void storeLeavesFileWithoutThatMemberUntouched() {
        QFETCH(QByteArray, file);
        writeSecretsFile(file);
        QVERIFY(storeSecret("openai", "new"));
        QCOMPARE(secretsFileBytes(), file);
        QCOMPARE(secretsFileMode(), 0644u);
    }

    void storeReportsACopyThatStillHidesTheValue_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("non-empty copy left: false") << QByteArray(R"({"openai":"old"})") << false << "old";
        QTest::newRow("empty copy left: true") << QByteArray(R"({"openai":""})") << true << "new";
    }
    // The new value reaches the store, but the file's copy cannot be removed. A leftover "old"
    // still wins the read, so storing reports false; a leftover empty member hides nothing, so it
    // reports true and "new" reads back.
    void storeReportsACopyThatStillHidesTheValue() {
        QFETCH(QByteArray, file);
        QFETCH(bool, stored);
        QFETCH(QString, readBack);
        writeSecretsFile(file);
        // Locked only after the file exists, since creating it needs a writable folder.
        ReadOnlyFolder locked(QFileInfo(secretsFilePath()).path());
        if (!locked.effective()) QSKIP("this file system cannot make a folder read-only");
        QCOMPARE(storeSecret("openai", "new"), stored);
        QCOMPARE(secretsFileBytes(), file);
        QCOMPARE(readSecret("openai"), readBack);
    }
};

SORVANTA_TEST_MAIN(KeyStoreTest, Offscreen)
#include "tst_keystore.moc"
