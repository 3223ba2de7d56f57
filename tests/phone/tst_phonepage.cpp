// The phones' caption page in a real browser (Debian's Chromium, headless,
// as a 360 × 640 phone), served by the caption server on loopback: captions
// appear in order and at once, the language picker switches the stream, the
// page comes back by itself after the server restarts with the captions it
// missed, and the layout fits a small phone in both colour schemes.
#include "phone/CaptionServer.h"

#include "Chromium.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <memory>

using phone_test::Chromium;

namespace {

// The width and height in CSS pixels. The layout checks below repeat 360 and 640 as literals, so a
// change here must reach them too.
const QSize kPhone(360, 640);

// Every caption line's text as the page shows it, oldest first.
const char kShown[] = "[...document.querySelectorAll('#captions p[data-id]')].map(p => p.textContent)";

// A value that is not an array gives an empty list, so a script that yields nothing usable fails
// the comparison instead of crashing.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) out.append(item.toString());
    return out;
}

// Both ends are included: numbered("hola ", 1, 3) gives "hola 1", "hola 2" and "hola 3".
QStringList numbered(const QString& prefix, int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out.append(prefix + QString::number(i));
    return out;
}

}  // namespace

// One browser serves the whole run, while each test opens its own server and page through
// openHall, so no captions carry over from one test to the next. Text is pushed on the server side
// and then read back from the page with scripts.
class TestPhonePage : public QObject {
    Q_OBJECT

    std::unique_ptr<Chromium> browser;

    // The server on a free loopback port and one phone showing its page.
    struct Hall {
        // Declared before the page, so it is destroyed after it: the destructor's body closes the
        // page while the server still exists.
        CaptionServer server;
        Chromium::Page phone;
        QString url;
        // openHall may give up before it has made a page. The browser pointer is then unset and
        // there is nothing to close.
        ~Hall() {
            if (phone.browser) phone.close();
        }
    };
    // Returns null when any step fails, and callers check that with QVERIFY. The macro cannot be
    // used in here, because it returns without a value.
    std::unique_ptr<Hall> openHall(bool dark = false, const QString& language = "es-ES") {
        auto hall = std::make_unique<Hall>();
        CaptionServer::Settings settings;
        // Port 0 lets the system pick a free port, so the real number is known only after start
        // and is read back for the address.
        settings.port = 0;
        if (!hall->server.start(settings)) return nullptr;
        hall->url = QStringLiteral("http://127.0.0.1:%1/").arg(hall->server.port());
        hall->phone = browser->newPage(kPhone, dark, language);
        if (!hall->phone.open(hall->url)) return nullptr;
        // The page asks for its stream once it runs; wait for it, not for a time.
        if (!QTest::qWaitFor([&] { return hall->server.connectedPhones() == 1; }, 15000)) return nullptr;
        return hall;
    }
    // Every code other than "original" is labelled English, so this helper suits just the two
    // streams "original" and "en". The label is the text that the language picker shows.
    void push(Hall& hall, const QString& language, const QString& text) {
        hall.server.push(
            {language, language == "original" ? "Español" : "English", text, QDateTime::currentMSecsSinceEpoch()});
    }

private slots:
    void initTestCase() {
        browser = std::make_unique<Chromium>();
        QVERIFY2(browser->started(), "chromium did not start (scripts/deps.sh test installs it)");
    }
    // Ends the browser as part of the run rather than leaving it to the destructor of the test
    // object.
    void cleanupTestCase() { browser.reset(); }

    // Measures the time from push to page for twelve captions, then checks their order and that
    // only the last one is marked as newest.
    void captionsAppearInOrderAtOnce() {
        const auto hall = openHall();
        QVERIFY(hall);
        // Each line's arrival, stamped by the page itself as it is added.
        QVERIFY(hall->phone
                    .evaluate("window.seenAt = {}; new MutationObserver(changes => { for (const c of changes)"
                              " for (const n of c.addedNodes) if (n.dataset && n.dataset.id)"
                              " seenAt[n.textContent] = Date.now(); }).observe("
                              "document.getElementById('captions'), {childList: true}); true")
                    .toBool());
        std::vector<qint64> lags;
        for (int i = 1; i <= 12; ++i) {
            const QString text = "frase " + QString::number(i);
            // The page stamps with Date.now(), which also counts milliseconds since the epoch.
            // Both run on the same machine, so the two times can be subtracted.
            const qint64 pushed = QDateTime::currentMSecsSinceEpoch();
            push(*hall, "original", text);
            // Each caption must have arrived before the next is pushed, so one slow caption does
            // not add to the lag of those after it.
            QVERIFY(hall->phone.waitFor(QStringLiteral("seenAt['%1']").arg(text)));
            lags.push_back(qint64(hall->phone.evaluate(QStringLiteral("seenAt['%1']").arg(text)).toDouble()) - pushed);
        }
        QCOMPARE(strings(hall->phone.evaluate(kShown)), numbered("frase ", 1, 12));
        QCOMPARE(hall->phone.evaluate("document.querySelector('#captions p.newest').textContent").toString(),
                 QString("frase 12"));
        // The mark has to move from line to line: a second match would mean that an older line
        // kept it.
        QCOMPARE(hall->phone.evaluate("document.querySelectorAll('#captions p.newest').length").toInt(), 1);
        std::sort(lags.begin(), lags.end());
        qInfo() << "push to page, ms (sorted):" << lags;
        // With twelve sorted lags this is index 6, the seventh smallest, so at least seven
        // captions must arrive within 200 ms. A few slow ones on a busy machine are allowed up to
        // the 2 s limit below.
        QVERIFY2(lags[lags.size() / 2] <= 200, "half the captions show within 200 ms of their push");
        QVERIFY2(lags.back() <= 2000, "none takes more than 2 s");
    }

    void languagePickerSwitchesTheStream() {
        const auto hall = openHall();
        QVERIFY(hall);
        // The two languages are pushed alternately, so a page that mixed the streams would show
        // six lines or the wrong ones.
        for (int i = 1; i <= 3; ++i) {
            push(*hall, "original", "hola " + QString::number(i));
            push(*hall, "en", "hello " + QString::number(i));
        }
        // A Spanish phone starts on the original speech.
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 3").arg(kShown)));
        QCOMPARE(strings(hall->phone.evaluate(kShown)), numbered("hola ", 1, 3));
        QVERIFY(hall->phone.waitFor("document.getElementById('lang').options.length === 2"));
        // The original comes first in the picker and carries a suffix that the translation lacks.
        QCOMPARE(strings(hall->phone.evaluate("[...document.getElementById('lang').options].map(o => o.textContent)")),
                 (QStringList{"Español (original)", "English"}));

        // Setting a value from a script fires no change event, so it is sent by hand, as a choice
        // by a person would do. The closing "true" gives the script a plain result.
        hall->phone.evaluate("const pick = document.getElementById('lang'); pick.value = 'en';"
                             " pick.dispatchEvent(new Event('change')); true");
        // Captions pushed before the switch must appear as well, so the page receives the earlier
        // lines of the stream it changes to.
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.join('|') === 'hello 1|hello 2|hello 3'").arg(kShown)));
        // The Spanish line goes first: if the page still followed the old stream, its fourth line
        // would be "hola 4".
        push(*hall, "original", "hola 4");
        push(*hall, "en", "hello 4");
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 4").arg(kShown)));
        QCOMPARE(strings(hall->phone.evaluate(kShown)), numbered("hello ", 1, 4));

        // The choice stays with the phone.
        QVERIFY(hall->phone.open(hall->url));
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 4").arg(kShown)));
        QCOMPARE(strings(hall->phone.evaluate(kShown)), numbered("hello ", 1, 4));
        QCOMPARE(hall->phone.evaluate("document.getElementById('lang').value").toString(), QString("en"));
    }

    // Each row is a browser language with the texts and the stream expected for it. The regional
    // forms es-MX and en-US must be matched by their language part.
    void pageSpeaksThePhonesLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("larger");
        QTest::addColumn<QString>("stream");
        QTest::newRow("Spanish phone") << "es-MX"
                                       << "Esperando subtítulos…"
                                       << "Texto más grande"
                                       << "original";
        QTest::newRow("English phone") << "en-US"
                                       << "Waiting for captions…"
                                       << "Larger text"
                                       << "en";
    }
    void pageSpeaksThePhonesLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, waiting);
        QFETCH(QString, larger);
        QFETCH(QString, stream);
        const auto hall = openHall(false, language);
        QVERIFY(hall);
        // Read before any caption is pushed, while the waiting text is what the page has to show.
        QCOMPARE(hall->phone.evaluate("document.getElementById('waiting').textContent").toString(), waiting);
        QCOMPARE(hall->phone.evaluate("document.getElementById('larger').getAttribute('aria-label')").toString(),
                 larger);
        // With both languages on offer, each phone starts on its own.
        push(*hall, "original", "hola");
        push(*hall, "en", "hello");
        // The original is pushed first, so an English phone must settle on "en" although another
        // stream was on offer earlier. The wait allows for that.
        QVERIFY(hall->phone.waitFor(QStringLiteral("document.getElementById('lang').value === '%1'").arg(stream)));
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 1").arg(kShown)));
        QCOMPARE(strings(hall->phone.evaluate(kShown)), QStringList{stream == "en" ? "hello" : "hola"});
    }

    void reconnectsAfterTheServerRestarts() {
        const auto hall = openHall();
        QVERIFY(hall);
        for (int i = 1; i <= 3; ++i) push(*hall, "original", "antes " + QString::number(i));
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 3").arg(kShown)));
        QVERIFY(hall->phone.evaluate("document.getElementById('offline').hidden").toBool());

        // Read while the server still runs. The page knows only this address, so the server must
        // come back on the same port to be found again.
        const quint16 port = hall->server.port();
        hall->server.stop();
        QVERIFY(hall->phone.waitFor("!document.getElementById('offline').hidden"));
        QCOMPARE(hall->phone.evaluate("document.getElementById('offline').textContent").toString(),
                 QString("sin conexión"));
        // Pushed while the server is stopped: they must be kept and delivered once the page is
        // back.
        for (int i = 4; i <= 6; ++i) push(*hall, "original", "antes " + QString::number(i));
        CaptionServer::Settings settings;
        settings.port = port;
        QVERIFY2(hall->server.start(settings), qPrintable(hall->server.error));

        // The page reconnects on its own schedule, hence the longer limit. The test uses >= so
        // that a repeated line ends the wait and then fails the exact comparison below, which also
        // catches gaps.
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length >= 6").arg(kShown), 30000));
        QVERIFY(hall->phone.waitFor("document.getElementById('offline').hidden"));
        push(*hall, "original", "antes 7");
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length >= 7").arg(kShown)));
        QCOMPARE(strings(hall->phone.evaluate(kShown)), numbered("antes ", 1, 7));
    }

    void fitsASmallPhone_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Fills the page with a long verse, an unbreakable word and many lines, then checks sizes,
    // positions, text size and colours. The last part loads the page again to see what the phone
    // has kept.
    void fitsASmallPhone() {
        QFETCH(bool, dark);
        const auto hall = openHall(dark);
        QVERIFY(hall);
        push(*hall, "original", "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito.");
        push(*hall, "original", QString(240, u'a'));  // one word wider than any phone
        for (int i = 1; i <= 30; ++i)
            push(*hall, "original", "Frase número " + QString::number(i) + " del sermón de esta mañana, larga.");
        // The verse, the long word and the thirty numbered sentences make 32 lines.
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 32").arg(kShown)));

        // scrollWidth grows with content that sticks out, so the word of 240 letters has to be
        // broken to stay within 360. The caption list is measured separately, since it could
        // scroll sideways without widening the page.
        QVERIFY(hall->phone.evaluate("document.documentElement.scrollWidth <= 360").toBool());
        QVERIFY(hall->phone.evaluate("document.getElementById('captions').scrollWidth <= 360").toBool());
        // Each box comes back as left, right, top, bottom, in the order of the ids. The checks
        // below rely on both orders: boxes[0] is the picker and boxes[1] the "smaller" button.
        const QJsonArray boxes = hall->phone
                                     .evaluate("['lang', 'smaller', 'larger', 'captions'].map(id => {"
                                               " const r = document.getElementById(id).getBoundingClientRect();"
                                               " return [r.left, r.right, r.top, r.bottom]; })")
                                     .toArray();
        QCOMPARE(boxes.size(), 4);
        for (const QJsonValue& box : boxes) {
            const QJsonArray r = box.toArray();
            QVERIFY2(r[0].toDouble() >= 0 && r[1].toDouble() <= 360, "inside the width");
            QVERIFY2(r[2].toDouble() >= 0 && r[3].toDouble() <= 640, "inside the height");
        }
        QVERIFY2(boxes[0].toArray()[1].toDouble() - boxes[0].toArray()[0].toDouble() >= 150, "room for a label");
        QVERIFY2(boxes[1].toArray()[3].toDouble() - boxes[1].toArray()[2].toDouble() >= 40, "a button a thumb hits");
        // The newest line is at the bottom, in sight, and larger than the others.
        const QString newestInSight = "(() => { const r = document.querySelector('#captions p.newest')"
                                      ".getBoundingClientRect(); return r.bottom <= 640 && r.top >= 56; })()";
        // Waits rather than checking once, because the list may still be scrolling after the last
        // line was added. The line must end within the 640 pixels and start no higher than 56.
        QVERIFY(hall->phone.waitFor(newestInSight));
        // The computed size is text such as "22px", and parseFloat drops the unit.
        const auto fontOf = [&](const char* selector) {
            return hall->phone
                .evaluate(
                    QStringLiteral("parseFloat(getComputedStyle(document.querySelector('%1')).fontSize)").arg(selector))
                .toDouble();
        };
        QVERIFY(fontOf("#captions p.newest") > fontOf("#captions p[data-id]:not(.newest)") * 1.2);

        // Text size buttons, kept by the phone.
        const double before = fontOf("#captions p.newest");
        hall->phone.evaluate("document.getElementById('larger').click(); true");
        QVERIFY(fontOf("#captions p.newest") > before);
        QVERIFY(hall->phone.evaluate("document.documentElement.scrollWidth <= 360").toBool());
        // Larger text makes the lines taller, so the newest one must be brought back into sight.
        QVERIFY(hall->phone.waitFor(newestInSight));

        // The colour scheme follows the phone: the page's own background.
        const QImage shot = hall->phone.screenshot();
        // One image pixel per CSS pixel, which lets the check below use page coordinates directly.
        QCOMPARE(shot.size(), kPhone);
        // Set this variable to a folder to keep the pictures for viewing. The checks do not depend
        // on it.
        if (const QByteArray folder = qgetenv("SORVANTA_PHONE_SHOTS"); !folder.isEmpty())
            shot.save(QString::fromLocal8Bit(folder) + (dark ? "/phone-dark.png" : "/phone-light.png"));
        // A point near the left edge and 10 pixels above the bottom, read as grey from 0 to 255.
        // Dark must stay under 40 and light must be over 215.
        const int corner = qGray(shot.pixel(4, 630));
        QVERIFY2(dark ? corner < 40 : corner > 215, qPrintable(QString::number(corner)));

        QVERIFY(hall->phone.open(hall->url));
        // The open page held all 32 lines, but a newly loaded one gets 30, so the two oldest are
        // no longer sent.
        QVERIFY(hall->phone.waitFor(QStringLiteral("%1.length === 30").arg(kShown)));
        // Still larger than the size before the click, so the chosen text size outlived the
        // reload.
        QVERIFY(fontOf("#captions p.newest") > before);

        // The page's strict policy let its own style and script run and refused nothing.
        for (const QJsonObject& event : browser->events)
            if (event.value("method") == "Log.entryAdded")
                QVERIFY2(event["params"]["entry"]["source"].toString() != "security",
                         qPrintable(event["params"]["entry"]["text"].toString()));
    }
};

SORVANTA_TEST_MAIN(TestPhonePage, Offscreen)
#include "tst_phonepage.moc"
