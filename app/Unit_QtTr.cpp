#include "Unit_QtTr.h"

#include "LumportPaths.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

QTranslator *g_qtTranslator = nullptr;

// Traditional script for Taiwan, Hong Kong and Macao, Simplified everywhere else.
QString ChineseCatalogue()
{
    const QLocale sys = QLocale::system();
    const bool traditional = sys.language() == QLocale::Chinese
        && (sys.script() == QLocale::TraditionalChineseScript || sys.territory() == QLocale::Taiwan
            || sys.territory() == QLocale::HongKong || sys.territory() == QLocale::Macao);
    return traditional ? QStringLiteral("qtbase_zh_TW") : QStringLiteral("qtbase_zh_CN");
}

} // namespace

bool ApplyQtTranslations(bool Chinese)
{
    if (!QCoreApplication::instance())
        return false;
    if (!Chinese) {
        if (g_qtTranslator) {
            QCoreApplication::removeTranslator(g_qtTranslator);
            delete g_qtTranslator;
            g_qtTranslator = nullptr;
        }
        return false;
    }
    if (g_qtTranslator)
        return true;
    auto *tr = new QTranslator(QCoreApplication::instance());
    // Qt's folder first, then a "translations" folder beside the program for a copy that ships
    // its own.
    const QString name = ChineseCatalogue();
    if (!tr->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && !tr->load(name, LumportPaths::ProgramDir() + QStringLiteral("/translations"))) {
        delete tr;
        return false;
    }
    QCoreApplication::installTranslator(tr);
    g_qtTranslator = tr;
    return true;
}
