// A clip the camera could not finish, in the real viewer: its row says it
// was cut short (not damaged), picking it offers "Rescue a copy", and the
// copy is written where the user says, playable, the clip untouched.
#include <QtTest>

#include "viewer_fixture.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "fixtures/telemetry/camera_clip.h"
#include "viewer/main_window.h"
#include "viewer/rescue_offer.h"

#include "map/web_engine_environment.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QPushButton>

#include <gst/gst.h>

namespace {

// Wraps the bytes of an mp4 fixture into a camera clip in memory. A fixture that cannot be opened
// gives an empty array, which the caller must check before cutting it.
QByteArray cameraClip()
{
    QFile f(clipPath(QStringLiteral("camera_h264.mp4")));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return CameraClip::fromMp4(f.readAll(), 1364220300000ll, 5).bytes;
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so every row starts from fresh viewer
// state and holds its own drives until it ends.
class TestRescueOffer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init()
    {
        drives = freshViewerState();
        writeLastFolder(QString());
    }
    void cleanup() { drives.reset(); }

    void rescueFromTheList_data();
    void rescueFromTheList();

private:
    std::unique_ptr<FakeDrives> drives;
};

// The texts expected in each row are looked up through extraText(), so the Russian row runs the
// same checks as the English one.
void TestRescueOffer::rescueFromTheList_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("language");
    QTest::newRow("rescued") << true << "en";
    QTest::newRow("declined") << false << "en";
    QTest::newRow("rescued, in Russian") << true << "ru";
}

void TestRescueOffer::rescueFromTheList()
{
    QFETCH(bool, accept);
    QFETCH(QString, language);
    setCurrentLanguage(language);
    QTemporaryDir card, saved;
    const QByteArray camera = cameraClip();
    QVERIFY(!camera.isEmpty());
    QVERIFY(TelemetryWriter::writeFile(card.filePath(QStringLiteral("REC_2013_03_25_14_05_00.mp4")), camera));
    const QString cut = card.filePath(QStringLiteral("REC_2013_03_25_14_06_00.mp4"));
    // Multiplying before dividing keeps the integer cut close to 60%: 1003 bytes give 6018 / 10 =
    // 601. The hash below must use the same length.
    QVERIFY(TelemetryWriter::writeFile(cut, camera.left(camera.size() * 6 / 10)));
    const QByteArray before = QCryptographicHash::hash(camera.left(camera.size() * 6 / 10), QCryptographicHash::Sha256);
    const QString target = saved.filePath(QStringLiteral("copy.mp4"));

    DialogAnswers answers;
    answers.fileNames << target;
    QStringList questions;
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    // The lambda refers to accept, questions and answers, which are declared before the window and
    // so outlive it. The rescue question is recognised by its button's object name, which works in
    // either language; other dialogs go to answers.
    w->setDialogRunner([&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            if (auto* rescue = box->findChild<QPushButton*>(QStringLiteral("rescueCopy"))) {
                questions << box->text() + QLatin1Char('|') + rescue->text();
                if (accept)
                    rescue->click();
                else
                    box->button(QMessageBox::Cancel)->click();
                // Both answers return the same code, so only the clicked button tells them apart.
                return int(QMessageBox::Ok);
            }
        }
        return answers(d);
    });
    w->show();
    listFolder(*w, card.path());
    QCOMPARE(w->clipListWidget()->count(), 2);
    // Connected before the row is picked, so that an early signal is still counted.
    QSignalSpy done(w->rescueOffer(), &RescueOffer::finished);
    w->clipListWidget()->setCurrentRow(1);

    // Not "damaged", not "Failed to open": the row says what happened.
    QListWidgetItem* row = w->clipListWidget()->item(1);
    QCOMPARE(row->toolTip(), extraText(ExtraText::ReasonCutShort));
    // Checked without waiting: the question must have been asked by the time setCurrentRow()
    // returns.
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions[0].startsWith(extraText(ExtraText::RescueQuestion).arg(QStringLiteral("REC_2013_03_25_14_06_00.mp4"))));
    QVERIFY(questions[0].endsWith(extraText(ExtraText::RescueAction)));
    for (const QString& m : answers.messages)
        QVERIFY2(!m.contains(QLatin1String("Failed to open")), qPrintable(m));

    if (!accept) {
        // Runs the event loop for the full 300 ms, since a rescue started by mistake could finish
        // later.
        QVERIFY(!QTest::qWaitFor([&] { return done.count() > 0; }, 300));
        QVERIFY(!QFile::exists(target));
        QCOMPARE(answers.asked.count(QStringLiteral("QFileDialog")), 0);
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return done.count() > 0; }, 30000));
    QCOMPARE(done.first().at(0).toString(), target);
    const QString told = done.first().at(1).toString();
    // Compares only the text before the first placeholder: "Saved %1" would give "Saved ".
    QVERIFY2(told.startsWith(extraText(ExtraText::RescueDone).section(QLatin1Char('%'), 0, 0)), qPrintable(told));
    QVERIFY2(answers.messages.last().endsWith(told), qPrintable(answers.messages.join(QLatin1Char('\n'))));
    // The copy plays; the clip is as it was.
    QProcess ffmpeg;
    // Decodes the whole copy and discards the output. With "-v error" only errors are printed, so
    // stderr must stay empty. The test fails if ffmpeg cannot be started.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", target, "-f", "null", "-"});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.readAllStandardError(), QByteArray());
    QCOMPARE(ffmpeg.exitCode(), 0);
    QFile original(cut);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha256), before);
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    // gst_init() takes its own options out of argc and argv, so the application and QtTest see
    // only the rest.
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestRescueOffer test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_rescue_offer.moc"
