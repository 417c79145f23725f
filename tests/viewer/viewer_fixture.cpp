#include "viewer_fixture.h"

#include "settings/config_window.h"
#include "viewer/folder_chooser.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>

int DialogAnswers::operator()(QDialog& dialog)
{
    asked << QString::fromLatin1(dialog.metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        messages << box->windowTitle() + QLatin1Char('|') + box->text();
        return QMessageBox::Ok;
    }
    if (auto* chooser = qobject_cast<ClipFolderDialog*>(&dialog))
        return folder ? folder(*chooser) : QDialog::Rejected;
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
        fileDialogFolders << files->directory().absolutePath();
        fileDialogFilters << files->nameFilters().join(QLatin1String(";;"));
        if (!nameFilters.isEmpty())
            files->selectNameFilter(nameFilters.takeFirst());
        const QString name = fileNames.isEmpty() ? QString() : fileNames.takeFirst();
        if (name.isEmpty())
            return QDialog::Rejected;
        files->selectFile(name);
        return QDialog::Accepted;
    }
    if (auto* printDialog = qobject_cast<QPrintDialog*>(&dialog)) {
        if (!print)
            return QDialog::Rejected;
        print(*printDialog->printer());
        return QDialog::Accepted;
    }
    if (auto* config = qobject_cast<ConfigWindow*>(&dialog))
        return settings ? settings(*config) : QDialog::Rejected;
    return QDialog::Rejected;
}
