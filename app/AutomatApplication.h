#pragma once

#include <QApplication>

class Ui;

// The program's application object. Its notify() is the last resort of the failure
// policy (core/FailureBoundary.h): an exception that a slot or an event handler let
// escape is reported under the receiver's name instead of ending the program. It also
// makes a write past a file-size limit fail with its reason rather than kill the program.
class AutomatApplication : public QApplication
{
    Q_OBJECT
public:
    AutomatApplication(int& argc, char** argv);

    // The Ui that shows the reports; without one they are only logged.
    void setUi(Ui* ui) { m_ui = ui; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(QObject* receiver, long number, const QString& description);

    Ui* m_ui = nullptr;
    bool m_reporting = false;
};
