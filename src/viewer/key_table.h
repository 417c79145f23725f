#pragma once

#include "app/extra_text.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

class MainWindow;
class QShortcut;

// One row of the viewer's key table: its keys, the help text that names what
// it does, and the action. The action answers whether the key did its job;
// an action that returns nothing always did. A key that stands in several
// rows goes to them in table order until one answers true (Esc: the help,
// then full screen, then whatever later rows give it).
//
// Add a key with one row in viewerKeyRows() (key_table.cpp), e.g.
//   {{Qt::Key_M}, ExtraText::KeyMute, &MainWindow::toggleMute},
//   {{Qt::Key_V}, ExtraText::KeyViewMode, [](MainWindow& w) { w.viewModes()->cycle(); }},
// (a room's command is called on the room the window hands out),
// and its text in the keys section of extra_texts.def.
struct KeyRow {
    enum Repeat { Once, Repeats };

    template <typename Action>
    KeyRow(QList<QKeySequence> keys, ExtraText help, Action action, Repeat repeat = Once)
        : keys(std::move(keys))
        , help(help)
        , repeat(repeat)
        , action(wrap(std::move(action)))
    {
    }

    QList<QKeySequence> keys;
    ExtraText help;
    // Held keys repeat only where that makes sense (seeking, volume, zoom);
    // a held toggle would flicker.
    Repeat repeat;
    std::function<bool(MainWindow&)> action;

private:
    template <typename Action>
    static std::function<bool(MainWindow&)> wrap(Action action)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Action, MainWindow&>>)
            return [action](MainWindow& w) {
                std::invoke(action, w);
                return true;
            };
        else
            return [action](MainWindow& w) { return bool(std::invoke(action, w)); };
    }
};

// The rows, in the order the help overlay lists them.
const QList<KeyRow>& viewerKeyRows();

// The keys of a row as the user reads them ("Ctrl+S", "F or Return").
QString keyNames(const KeyRow& row);
// The keys of the row with this help text; empty when no row has it.
QString keyNamesFor(ExtraText help);

// Binds the rows to a window as shortcuts of the application's shortcut map
// with window context: they act whichever of the window's widgets has the
// focus (a button, the list, the map), and not while a dialog is the active
// window. GUI thread only.
class KeyTable : public QObject {
    Q_OBJECT
public:
    KeyTable(MainWindow* window, const QList<KeyRow>& rows = viewerKeyRows());

    const QList<KeyRow>& rows() const { return table; }
    // Runs the rows that hold `key` as a key press would; true when one did its job.
    bool dispatch(const QKeySequence& key);

private:
    MainWindow* window;
    QList<KeyRow> table;
};
