/*
 * Checks whether a clip that failed to open was cut short and, if so, leads the user from a
 * question through a save dialog to a rescue on a worker thread. The dialogs in offer() run to
 * their end there, while start() returns at once and the outcome comes back with the thread's
 * finished signal. The running flag spans that gap and keeps a second rescue from starting.
 */
#include "viewer/rescue_offer.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "export/clip_rescue.h"
#include "export/cut_clip.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace {

const QString kTitle = QStringLiteral("QB731 Viewer");

QString clockText(qint64 ms)
{
    // Rounded down to whole seconds: 125900 ms is 125 s, shown as 2:05. Minutes are not carried
    // into hours, so 3700 s reads 61:40.
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Beside the clip when its folder takes files (a card may be locked), else home.
QString suggestedTarget(const QFileInfo& clip)
{
    // Only the last extension is split off: a.b.mp4 becomes a.b_rescued.mp4.
    const QString name = clip.completeBaseName() + QStringLiteral("_rescued.") + clip.suffix();
    const QFileInfo folder(clip.absolutePath());
    return QDir(folder.isWritable() ? folder.absoluteFilePath() : QDir::homePath()).filePath(name);
}

} // namespace

RescueOffer::RescueOffer(QWidget* window, DialogRunner runDialog, QObject* parent)
    : QObject(parent)
    , window(window)
    , runDialog(std::move(runDialog))
{
}

bool RescueOffer::offer(const Clip* clip)
{
    if (!clip)
        return false;
    const QFileInfo file = clip->fileInfo();
    if (CutClip::examine(file.absoluteFilePath()) != CutClip::State::CutShort)
        return false;
    // Still true while a rescue runs, because the clip is a cut one, but no second question is
    // asked.
    if (running)
        return true;
    QMessageBox question(QMessageBox::Question, kTitle, extraText(ExtraText::RescueQuestion).arg(file.fileName()),
                         QMessageBox::Cancel, window);
    QPushButton* rescue = question.addButton(extraText(ExtraText::RescueAction), QMessageBox::AcceptRole);
    rescue->setObjectName(QStringLiteral("rescueCopy"));
    question.setDefaultButton(rescue);
    runDialog(question);
    if (question.clickedButton() != rescue)
        return true;

    QFileDialog save(window, extraText(ExtraText::RescueSaveTitle), suggestedTarget(file));
    save.setObjectName(QStringLiteral("rescueSave"));
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setFileMode(QFileDialog::AnyFile);
    save.selectFile(suggestedTarget(file));
    if (runDialog(save) != QDialog::Accepted || save.selectedFiles().isEmpty())
        return true;
    start(file.absoluteFilePath(), save.selectedFiles().constFirst());
    return true;
}

void RescueOffer::start(const QString& clip, const QString& target)
{
    running = true;
    auto* outcome = new ClipRescue::Outcome;
    // The lambda copies both paths and writes to an outcome on the heap, since start() has
    // returned before the rescue ends.
    QThread* worker = QThread::create([clip, target, outcome] { *outcome = ClipRescue::rescue({clip, target, QString()}); });
    // With this object as context, the handler runs in the object's thread once the rescue has
    // returned, so the outcome is read without a lock.
    connect(worker, &QThread::finished, this, [this, worker, outcome, target] {
        worker->deleteLater();
        // Cleared before the box below opens, so busy() is already false for whoever handles
        // finished().
        running = false;
        const ClipRescue::Outcome o = *outcome;
        delete outcome;
        const QString told = o.ok ? extraText(ExtraText::RescueDone)
                                        .arg(clockText(o.rescuedMs), QString::number(o.percent()),
                                             QDir::toNativeSeparators(target))
                                  : extraText(ExtraText::RescueFailed).arg(o.error);
        emit finished(o.ok ? target : QString(), told);
        QMessageBox box(o.ok ? QMessageBox::Information : QMessageBox::Warning, kTitle, told, QMessageBox::Ok, window);
        runDialog(box);
    });
    worker->start();
}
