#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace zarvel::testing {

// Closes every modal message box as soon as it opens, recording what it showed, so that tests
// can drive handlers that show boxes. Polls for the active modal widget on a real Qt timer;
// this only answers boxes and checks no timing.
class MessageBoxWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    MessageBoxWatcher();

    const std::vector<Seen>& seen() const { return seen_; }
    void clear() { seen_.clear(); }

private:
    void closeActiveBox();

    QTimer poll_;
    std::vector<Seen> seen_;
};

}  // namespace zarvel::testing
