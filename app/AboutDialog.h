#pragma once

#include <QDialog>
#include <functional>

// "A propos de": product, version, the user's guide installed with the program, the
// update button.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(std::function<bool()> startUpdater, QWidget* parent = nullptr);

    // The guide installed beside the program (../share/doc/automat/guide/index.md), or
    // the empty text for a copy that is not installed.
    static QString guidePath();
};
