#include "ui_text.h"

#include "extra_text.h"

namespace {

// Stored as UTF-8 so the texts come out as written on every system.
const TextRow catalogue[UiTextCount] = {
    {u8"설정", u8"SETTING", u8"Параметр", u8"SETTING", u8"SETTING"},  // 0
    {u8"영상/음성", u8"Video & Sound", u8"Видео и звук", u8"Video & Sound", u8"Video & Sound"},  // 1
    {u8"시간", u8"Time", u8"Время", u8"Time", u8"Time"},  // 2
    {u8"기능", u8"Functions", u8"Функции", u8"Functions", u8"Functions"},  // 3
    {u8"뷰어설정 (하기 설정은 뷰어 디스플레이 전용입니다.)", u8"Viewer (The below items will only affect the viewer display.)", u8"Средство просмотра (эл-ты ниже влияют только на дисплей просмотра.)", u8"Viewer (The below items will only affect the viewer display.)", u8"Viewer (The below items will only affect the viewer display.)"},  // 4
    {u8"해상도", u8"Resolution", u8"Разрешение", u8"Resolution", u8"Resolution"},  // 5
    {u8"화질", u8"Video Quality", u8"Качество видео", u8"Video Quality", u8"Video Quality"},  // 6
    {u8"초당 프레임 수", u8"Video Frame Rate", u8"Частота кадров", u8"Video Frame Rate", u8"Video Frame Rate"},  // 7
    {u8"음성녹음", u8"Sound Recording", u8"Запись звука", u8"Sound Recording", u8"Sound Recording"},  // 8
    {u8"스피커볼륨", u8"Sound Volume", u8"Громкость звука", u8"Sound Volume", u8"Sound Volume"},  // 9
    {u8"시간 설정", u8"Time Setting", u8"Время", u8"Time Setting", u8"Time Setting"},  // 10
    {u8"일광절약시간", u8"DST Setting", u8"DST", u8"DST Setting", u8"DST Setting"},  // 11
    {u8"표준 시간대", u8"GMT Setting", u8"GMT", u8"GMT Setting", u8"GMT Setting"},  // 12
    {u8"현재 시간 가져오기", u8"Get Current Time", u8"Получить время", u8"Get Current Time", u8"Get Current Time"},  // 13
    {u8"시간 형식", u8"Time Format", u8"Формат времени", u8"Time Format", u8"Time Format"},  // 14
    {u8"충격민감도", u8"Shock Sensitivity", u8"Вибростойкость", u8"Shock Sensitivity", u8"Shock Sensitivity"},  // 15
    {u8"움직임 민감도", u8"Motion Sensitivity", u8"движения", u8"Motion Sensitivity", u8"Motion Sensitivity"},  // 16
    {u8"주차감시모드", u8"Parking Watch", u8"Монитор парковки", u8"Parking Watch", u8"Parking Watch"},  // 17
    {u8"이벤트 파일 개수", u8"Event Files", u8"Файлы событий", u8"Event Files", u8"Event Files"},  // 18
    {u8"배터리차단전압", u8"Battery Prevention", u8"Батарея", u8"Battery Prevention", u8"Battery Prevention"},  // 19
    {u8"속도단위", u8"Speed Unit", u8"Ед. изм. скорости", u8"Speed Unit", u8"Speed Unit"},  // 20
    {u8"전자액자", u8"Photo Frame", u8"Photo Frame", u8"Photo Frame", u8"Photo Frame"},  // 21
    {u8"언어", u8"Language", u8"Язык", u8"Language", u8"Language"},  // 22
    {u8"확인", u8"OK", u8"OK", u8"OK", u8"OK"},  // 23
    {u8"취소", u8"Cancel", u8"Cancel", u8"Cancel", u8"Cancel"},  // 24
    {u8"적용", u8"apply", u8"apply", u8"apply", u8"apply"},  // 25
    {u8"최저", u8"Low", u8"Низкое", u8"Low", u8"Low"},  // 26
    {u8"보통", u8"Middle", u8"Среднее", u8"Middle", u8"Middle"},  // 27
    {u8"최고", u8"High", u8"Высокое", u8"High", u8"High"},  // 28
    {u8"해지", u8"Off", u8"Выкл", u8"Off", u8"Off"},  // 29
    {u8"설정", u8"On", u8"вкл", u8"On", u8"On"},  // 30
    {u8"상시", u8"Off", u8"Выкл", u8"Off", u8"Off"},  // 31
    {u8"충격", u8"Shock", u8"Удар", u8"Shock", u8"Shock"},  // 32
    {u8"움직임", u8"Motion", u8"Движение", u8"Motion", u8"Motion"},  // 33
    {u8"0개", u8"0", u8"0", u8"0", u8"0"},  // 34
    {u8"10개", u8"10", u8"10", u8"10", u8"10"},  // 35
    {u8"20개", u8"20", u8"20", u8"20", u8"20"},  // 36
    {u8"40개", u8"40", u8"40", u8"40", u8"40"},  // 37
    {u8"불러오기", u8"Editor", u8"Editor", u8"Editor", u8"Editor"},  // 38
    {u8"한글 (Korean)", u8"Korean (한글)", u8"Корейский", u8"Korean (한글)", u8"Korean (한글)"},  // 39
    {u8"영어 (English)", u8"English (영어)", u8"Английский", u8"English (영어)", u8"English (영어)"},  // 40
    {u8"러시아어 (Русский)", u8"Russian (Русский)", u8"Русский", u8"Russian (Русский)", u8"Russian (Русский)"},  // 41
    {u8"중국어()", u8"Chinese", u8"Китайский", u8"Chinese", u8"Chinese"},  // 42
    {u8"스페인어 (Spanish)", u8"Spanish", u8"Испанский", u8"Spanish", u8"Spanish"},  // 43
    {u8"안함", u8"Off", u8"Выкл", u8"Off", u8"Off"},  // 44
    {u8"무음", u8"Off", u8"Выкл", u8"Off", u8"Off"},  // 45
    {u8"펌웨어버전", u8"Drive", u8"Диск", u8"Drive", u8"Drive"},  // 46
    {u8"마이콤버전", u8"Model", u8"Модель", u8"Model", u8"Model"},  // 47
    {u8"재생", u8"Play", u8"Play", u8"Play", u8"Play"},  // 48
    {u8"일시정지", u8"Pause", u8"Pause", u8"Pause", u8"Pause"},  // 49
    {u8"정지", u8"Stop", u8"Stop", u8"Stop", u8"Stop"},  // 50
    {u8"이전 파일", u8"Previous File", u8"Previous File", u8"Previous File", u8"Previous File"},  // 51
    {u8"한 프레임 뒤로", u8"Rewind 1 Frame", u8"Rewind 1 Frame", u8"Rewind 1 Frame", u8"Rewind 1 Frame"},  // 52
    {u8"한 프레임 앞으로", u8"Forward 1 Frame", u8"Forward 1 Frame", u8"Forward 1 Frame", u8"Forward 1 Frame"},  // 53
    {u8"다음 파일", u8"Next File", u8"Next File", u8"Next File", u8"Next File"},  // 54
    {u8"확대", u8"Zoom-In", u8"Zoom-In", u8"Zoom-In", u8"Zoom-In"},  // 55
    {u8"축소", u8"Zoom-Out", u8"Zoom-Out", u8"Zoom-Out", u8"Zoom-Out"},  // 56
    {u8"이동", u8"Pan", u8"Pan", u8"Pan", u8"Pan"},  // 57
    {u8"회전", u8"Rotate", u8"Rotate", u8"Rotate", u8"Rotate"},  // 58
    {u8"볼륨", u8"Volume", u8"Volume", u8"Volume", u8"Volume"},  // 59
    {u8"설정", u8"Setup", u8"Setup", u8"Setup", u8"Setup"},  // 60
    {u8"스크린샷", u8"Capture", u8"Capture", u8"Capture", u8"Capture"},  // 61
    {u8"프린터", u8"Printer", u8"Printer", u8"Printer", u8"Printer"},  // 62
    {u8"× 1.0", u8"× 1.0", u8"x 1.0", u8"× 1.0", u8"× 1.0"},  // 63
};

QString& languageCode()
{
    static QString code;
    return code;
}

} // namespace

QString uiText(int id)
{
    if (id < 0 || id >= UiTextCount)
        return QString();
    return inCurrentLanguage(catalogue[id]);
}

QString inCurrentLanguage(const TextRow& row)
{
    switch (currentTextColumn()) {
    case TextColumn::Russian:
        return QString::fromUtf8(row.russian);
    case TextColumn::Chinese:
        return QString::fromUtf8(row.chinese);
    case TextColumn::Spanish:
        return QString::fromUtf8(row.spanish);
    case TextColumn::English:
        return QString::fromUtf8(row.english);
    case TextColumn::Korean:
        break;
    }
    return QString::fromUtf8(row.korean);
}

TextColumn currentTextColumn()
{
    const QString& code = languageCode();
    // Exact, case-sensitive comparison: any other code falls through to Korean.
    if (code == QLatin1String("ru"))
        return TextColumn::Russian;
    if (code == QLatin1String("ch"))
        return TextColumn::Chinese;
    if (code == QLatin1String("es"))
        return TextColumn::Spanish;
    if (code == QLatin1String("en"))
        return TextColumn::English;
    return TextColumn::Korean;
}

QString currentLanguage()
{
    return languageCode();
}

void setCurrentLanguage(const QString& code)
{
    languageCode() = code;
}
