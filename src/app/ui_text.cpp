/*
 * Holds the interface texts in five languages and picks one by the current language code. A lookup
 * goes from the id to a row of the table, from the code to a column, and from there to a newly
 * built QString. The code is one string shared by the whole process; it is read again on each
 * lookup, so a change shows in the next text asked for, while strings already handed out stay as
 * they are. A row's position is its id, so inserting or moving a row changes what existing ids
 * show.
 */
#include "ui_text.h"

#include "extra_text.h"

namespace {

// Stored as UTF-8 so the texts come out as written on every system.
const TextRow catalogue[UiTextCount] = {
    {u8"설정", u8"SETTING", u8"Параметры", u8"设置", u8"AJUSTES"},  // 0
    {u8"영상/음성", u8"Video & Sound", u8"Видео и звук", u8"视频和声音", u8"Vídeo y sonido"},  // 1
    {u8"시간", u8"Time", u8"Время", u8"时间", u8"Hora"},  // 2
    {u8"기능", u8"Functions", u8"Функции", u8"功能", u8"Funciones"},  // 3
    {u8"뷰어설정 (하기 설정은 뷰어 디스플레이 전용입니다.)", u8"Viewer (The below items will only affect the viewer display.)", u8"Просмотр (настройки ниже влияют только на показ в программе просмотра.)", u8"查看器（以下设置仅影响查看器的显示。）", u8"Visor (los ajustes de abajo solo afectan a la pantalla del visor.)"},  // 4
    {u8"해상도", u8"Resolution", u8"Разрешение", u8"分辨率", u8"Resolución"},  // 5
    {u8"화질", u8"Video Quality", u8"Качество видео", u8"画质", u8"Calidad de vídeo"},  // 6
    {u8"초당 프레임 수", u8"Video Frame Rate", u8"Частота кадров", u8"视频帧率", u8"Fotogramas/s"},  // 7
    {u8"음성녹음", u8"Sound Recording", u8"Запись звука", u8"录音", u8"Grabación de sonido"},  // 8
    {u8"스피커볼륨", u8"Sound Volume", u8"Громкость звука", u8"音量", u8"Volumen"},  // 9
    {u8"시간 설정", u8"Time Setting", u8"Уст. времени", u8"时间设置", u8"Ajuste de hora"},  // 10
    {u8"일광절약시간", u8"DST Setting", u8"Летнее время", u8"夏令时", u8"Horario de verano"},  // 11
    {u8"표준 시간대", u8"GMT Setting", u8"Часовой пояс", u8"时区", u8"Zona horaria"},  // 12
    {u8"현재 시간 가져오기", u8"Get Current Time", u8"Текущее время", u8"获取当前时间", u8"Tomar la hora actual"},  // 13
    {u8"시간 형식", u8"Time Format", u8"Формат времени", u8"时间格式", u8"Formato de hora"},  // 14
    {u8"충격민감도", u8"Shock Sensitivity", u8"Чувствит. к удару", u8"碰撞灵敏度", u8"Sensibilidad a golpes"},  // 15
    {u8"움직임 민감도", u8"Motion Sensitivity", u8"Чувствит. к движению", u8"移动侦测灵敏度", u8"Sensibilidad al movimiento"},  // 16
    {u8"주차감시모드", u8"Parking Watch", u8"Охрана на стоянке", u8"停车监控", u8"Modo aparcamiento"},  // 17
    {u8"이벤트 파일 개수", u8"Event Files", u8"Файлы событий", u8"事件文件数", u8"Archivos de evento"},  // 18
    {u8"배터리차단전압", u8"Battery Prevention", u8"Защита батареи", u8"电池保护", u8"Protección de batería"},  // 19
    {u8"속도단위", u8"Speed Unit", u8"Ед. изм. скорости", u8"速度单位", u8"Unidad de velocidad"},  // 20
    {u8"전자액자", u8"Photo Frame", u8"Фоторамка", u8"电子相框", u8"Marco de fotos"},  // 21
    {u8"언어", u8"Language", u8"Язык", u8"语言", u8"Idioma"},  // 22
    {u8"확인", u8"OK", u8"ОК", u8"确定", u8"Aceptar"},  // 23
    {u8"취소", u8"Cancel", u8"Отмена", u8"取消", u8"Cancelar"},  // 24
    {u8"적용", u8"apply", u8"применить", u8"应用", u8"aplicar"},  // 25
    {u8"최저", u8"Low", u8"Низкое", u8"低", u8"Baja"},  // 26
    {u8"보통", u8"Middle", u8"Среднее", u8"中", u8"Media"},  // 27
    {u8"최고", u8"High", u8"Высокое", u8"高", u8"Alta"},  // 28
    {u8"해지", u8"Off", u8"Выкл", u8"关", u8"No"},  // 29
    {u8"설정", u8"On", u8"Вкл", u8"开", u8"Sí"},  // 30
    {u8"상시", u8"Off", u8"Выкл", u8"关", u8"No"},  // 31
    {u8"충격", u8"Shock", u8"Удар", u8"碰撞", u8"Golpe"},  // 32
    {u8"움직임", u8"Motion", u8"Движение", u8"移动", u8"Movimiento"},  // 33
    {u8"0개", u8"0", u8"0", u8"0", u8"0"},  // 34
    {u8"10개", u8"10", u8"10", u8"10", u8"10"},  // 35
    {u8"20개", u8"20", u8"20", u8"20", u8"20"},  // 36
    {u8"40개", u8"40", u8"40", u8"40", u8"40"},  // 37
    {u8"불러오기", u8"Editor", u8"Редактор", u8"编辑器", u8"Editor"},  // 38
    {u8"한국어", u8"Korean (한국어)", u8"Корейский (한국어)", u8"韩语 (한국어)", u8"Coreano (한국어)"},  // 39
    {u8"영어 (English)", u8"English", u8"Английский (English)", u8"英语 (English)", u8"Inglés (English)"},  // 40
    {u8"러시아어 (Русский)", u8"Russian (Русский)", u8"Русский", u8"俄语 (Русский)", u8"Ruso (Русский)"},  // 41
    {u8"중국어 (简体中文)", u8"Chinese (简体中文)", u8"Китайский (简体中文)", u8"简体中文", u8"Chino (简体中文)"},  // 42
    {u8"스페인어 (Español)", u8"Spanish (Español)", u8"Испанский (Español)", u8"西班牙语 (Español)", u8"Español"},  // 43
    {u8"안함", u8"Off", u8"Выкл", u8"关", u8"No"},  // 44
    {u8"무음", u8"Off", u8"Выкл", u8"静音", u8"Silencio"},  // 45
    {u8"펌웨어버전", u8"Drive", u8"Диск", u8"驱动器", u8"Unidad"},  // 46
    {u8"마이콤버전", u8"Model", u8"Модель", u8"型号", u8"Modelo"},  // 47
    {u8"재생", u8"Play", u8"Воспроизвести", u8"播放", u8"Reproducir"},  // 48
    {u8"일시정지", u8"Pause", u8"Пауза", u8"暂停", u8"Pausa"},  // 49
    {u8"정지", u8"Stop", u8"Стоп", u8"停止", u8"Detener"},  // 50
    {u8"이전 파일", u8"Previous File", u8"Предыдущий файл", u8"上一个文件", u8"Archivo anterior"},  // 51
    {u8"한 프레임 뒤로", u8"Rewind 1 Frame", u8"Кадр назад", u8"后退一帧", u8"Retroceder 1 fotograma"},  // 52
    {u8"한 프레임 앞으로", u8"Forward 1 Frame", u8"Кадр вперёд", u8"前进一帧", u8"Avanzar 1 fotograma"},  // 53
    {u8"다음 파일", u8"Next File", u8"Следующий файл", u8"下一个文件", u8"Archivo siguiente"},  // 54
    {u8"확대", u8"Zoom-In", u8"Увеличить", u8"放大", u8"Acercar"},  // 55
    {u8"축소", u8"Zoom-Out", u8"Уменьшить", u8"缩小", u8"Alejar"},  // 56
    {u8"이동", u8"Pan", u8"Перемещение", u8"平移", u8"Desplazar"},  // 57
    {u8"회전", u8"Rotate", u8"Повернуть", u8"旋转", u8"Girar"},  // 58
    {u8"볼륨", u8"Volume", u8"Громкость", u8"音量", u8"Volumen"},  // 59
    {u8"설정", u8"Setup", u8"Настройка", u8"设置", u8"Configuración"},  // 60
    {u8"스크린샷", u8"Capture", u8"Снимок кадра", u8"截图", u8"Captura"},  // 61
    {u8"프린터", u8"Printer", u8"Печать", u8"打印", u8"Imprimir"},  // 62
    {u8"× 1.0", u8"× 1.0", u8"x 1.0", u8"× 1.0", u8"× 1.0"},  // 63
};

// The one place that holds the language code; the setter and the readers all go through this
// reference. It starts empty, which selects Korean until setCurrentLanguage is called. No lock
// guards the string, so setting and reading belong on one thread.
QString& languageCode()
{
    static QString code;
    return code;
}

} // namespace

// With the code "es", id 23 picks row 23 and gives "Aceptar". Rows that look alike in one language
// must stay separate: ids 0, 30 and 60 share one Korean word but read "SETTING", "On" and "Setup"
// in English.
QString uiText(int id)
{
    // Both ends are checked because the id indexes a plain array: 63 is the last row, 64 and -1
    // are turned away.
    if (id < 0 || id >= UiTextCount)
        return QString();
    return inCurrentLanguage(catalogue[id]);
}

// Works on a row from any table, so texts kept outside the catalogue follow the same language
// choice. The result is a converted copy and does not depend on the row afterwards.
QString inCurrentLanguage(const TextRow& row)
{
    // There is no default case, so a compiler that checks enum switches can point here when a
    // column is added.
    switch (currentTextColumn()) {
    case TextColumn::Russian:
        return QString::fromUtf8(row.russian);
    case TextColumn::Chinese:
        return QString::fromUtf8(row.chinese);
    case TextColumn::Spanish:
        return QString::fromUtf8(row.spanish);
    case TextColumn::English:
        return QString::fromUtf8(row.english);
    // Korean leaves the switch and shares the return below, which also gives the function a result
    // for a value outside the enum.
    case TextColumn::Korean:
        break;
    }
    return QString::fromUtf8(row.korean);
}

// Maps the code to a column afresh on each call, with nothing cached that a language change would
// have to reset. The codes must match those languageCodeFor gives out: "ru", "ch", "es" and "en"
// are tested here, while "kr" has no test and arrives at Korean as the fallback.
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
    // English needs its own test because it is not the fallback here. In languageCodeFor it is: a
    // French locale becomes "en" and shows English, whereas a code "fr" set directly would show
    // Korean.
    if (code == QLatin1String("en"))
        return TextColumn::English;
    return TextColumn::Korean;
}

// Gives the code as it was set, not the column in use: after setting "fr" this returns "fr"
// although the texts are Korean.
QString currentLanguage()
{
    return languageCode();
}

// Takes any string without checking it; an unknown code is no error and simply selects Korean.
void setCurrentLanguage(const QString& code)
{
    languageCode() = code;
}
