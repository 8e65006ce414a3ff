/*
 * Gathers the reasons no port can be made at start: a probe control that is not valid, a port
 * folder that cannot be made private, and a problem reported for program.ini. ReportStartProblems
 * writes each one to the standard error and shows them all in one non-modal warning box that
 * deletes itself when closed. Nothing is shown when the list is empty.
 */
#include "Unit_StartChecks.h"

#include "LumportPaths.h"
#include "TVSPortAx.h"
#include "Unit_Ini.h"

#include <QMessageBox>
#include <QWidget>

#include <cstdio>

QStringList StartProblems()
{
    QStringList problems;
    {
        // Kept in its own block so the probe is destroyed before the folder check runs.
        TVSPortAx probe;
        if (!probe.IsValid())
            problems << QStringLiteral("No virtual port can be made: %1. Run LumportDriver7 to install it.")
                            .arg(probe.ErrorText());
    }
    QString why;
    // Root gets a 0755 folder and anyone else 0700; on failure, why receives the reason.
    if (!LumportPaths::EnsurePrivateDir(LumportPaths::PortDir(), LumportPaths::IsRoot() ? 0755 : 0700, &why))
        problems << QStringLiteral("No virtual port can be made: the port folder is refused, since %1.").arg(why);
    // Said here, once: otherwise every later change would fail without a word.
    const QString ini = IniAccessProblem();
    if (!ini.isEmpty())
        problems << ini;
    return problems;
}

void ReportStartProblems(QWidget *Parent)
{
    const QStringList problems = StartProblems();
    if (problems.isEmpty())
        return;
    for (const QString &p : problems)
        std::fprintf(stderr, "Corvel-Lumport: %s\n", p.toLocal8Bit().constData());
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvel-Lumport"), problems.join(u'\n'),
                                QMessageBox::Ok, Parent);
    box->setObjectName(QStringLiteral("StartProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
