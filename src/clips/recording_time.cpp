#include "clips/recording_time.h"

#include "clips/clip_length.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>

namespace {

// One name form: an anchored pattern over the name without its extension,
// with the groups y, M, d, h, m, s and optionally cam (the camera suffix).
struct NameForm {
    QRegularExpression pattern;
    bool twoDigitYear = false;
};

const std::array<NameForm, 5>& nameForms()
{
    static const auto forms = [] {
        const auto form = [](const char* pattern, bool twoDigitYear = false) {
            return NameForm{QRegularExpression(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption),
                            twoDigitYear};
        };
        return std::array<NameForm, 5>{
            // REC_2013_03_25_14_05_09, EVT_..., PAR_..._F
            form(R"(^[A-Z]+_(?<y>\d{4})_(?<M>\d\d)_(?<d>\d\d)_(?<h>\d\d)_(?<m>\d\d)_(?<s>\d\d)(?:_(?<cam>[A-Z]{1,3}))?$)"),
            // 20190523_101010_NF
            form(R"(^(?<y>\d{4})(?<M>\d\d)(?<d>\d\d)_(?<h>\d\d)(?<m>\d\d)(?<s>\d\d)(?:_(?<cam>[A-Z]{1,3}))?$)"),
            // 20190523101010, 20190523101010_R
            form(R"(^(?<y>\d{4})(?<M>\d\d)(?<d>\d\d)(?<h>\d\d)(?<m>\d\d)(?<s>\d\d)(?:_?(?<cam>[A-Z]{1,3}))?$)"),
            // 2019_0523_101010_001F
            form(R"(^(?<y>\d{4})_(?<M>\d\d)(?<d>\d\d)_(?<h>\d\d)(?<m>\d\d)(?<s>\d\d)_\d{3,6}(?:_?(?<cam>[A-Z]))?$)"),
            // FILE190523-101010F
            form(R"(^FILE(?<y>\d\d)(?<M>\d\d)(?<d>\d\d)-(?<h>\d\d)(?<m>\d\d)(?<s>\d\d)(?<cam>[A-Z])?$)", true),
        };
    }();
    return forms;
}

} // namespace

ClipCamera cameraOfLetter(QChar c)
{
    switch (c.toUpper().unicode()) {
    case u'F':
        return ClipCamera::Front;
    case u'R':
        return ClipCamera::Rear;
    case u'I':
        return ClipCamera::Inside;
    default:
        return ClipCamera::Unknown;
    }
}

ClipCamera cameraOfFolder(QStringView folder)
{
    const auto is = [folder](const char* name) { return folder.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("front") || is("f"))
        return ClipCamera::Front;
    if (is("rear") || is("r") || is("back"))
        return ClipCamera::Rear;
    if (is("inside") || is("i") || is("interior") || is("cabin"))
        return ClipCamera::Inside;
    return ClipCamera::Unknown;
}

namespace {

// The name without its last extension ("REC_...mp4" -> "REC_..."); an
// extension is a dot and up to four letters or digits.
QStringView stem(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.size() - dot - 1 > 4)
        return name;
    for (QChar c : name.sliced(dot + 1)) {
        if (!c.isLetterOrNumber() || c.unicode() > 0x7F)
            return name;
    }
    return name.first(dot);
}

} // namespace

QDateTime ClipRecording::wallTime() const
{
    return wallMs ? QDateTime::fromMSecsSinceEpoch(*wallMs, QTimeZone::utc()) : QDateTime();
}

ClipRecording recordingInName(QStringView fileName, QStringView folderName)
{
    ClipRecording r;
    const QStringView base = stem(fileName);
    for (const NameForm& form : nameForms()) {
        const QRegularExpressionMatch m = form.pattern.match(base);
        if (!m.hasMatch())
            continue;
        const auto field = [&m](QStringView name) { return m.capturedView(name).toInt(); };
        const QDate date((form.twoDigitYear ? 2000 : 0) + field(u"y"), field(u"M"), field(u"d"));
        const QTime time(field(u"h"), field(u"m"), field(u"s"));
        if (date.isValid() && time.isValid()) {
            // Date and time apart: a local date-time would not exist inside a gap.
            r.wallMs = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
            r.timeSource = ClipRecording::Source::Name;
        }
        const QStringView suffix = m.capturedView(u"cam");
        if (!suffix.isEmpty())
            r.camera = cameraOfLetter(suffix.back());
        break; // a name of one form that holds no valid time is no other form
    }
    if (r.camera == ClipCamera::Unknown)
        r.camera = cameraOfFolder(folderName);
    return r;
}

ClipRecording readClipRecording(const QFileInfo& file, const QString& cameraName)
{
    ClipRecording r = recordingInName(cameraName.isEmpty() ? file.fileName() : cameraName,
                                      QFileInfo(file.path()).fileName());
    if (!r.wallMs) {
        r.wallMs = readMp4CreationWallMs(file.filePath());
        if (r.wallMs)
            r.timeSource = ClipRecording::Source::Header;
    }
    return r;
}
