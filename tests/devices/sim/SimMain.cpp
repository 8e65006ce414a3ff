/*
 * Maps mode names to main routines registered at startup; main runs the one named by the first
 * argument with the rest, or else lists the known modes and returns 2.
 */
#include "SimRegistry.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

namespace {

// A function-local static, so registrations made by other files' static initializers never meet an
// unconstructed table.
QMap<QString, SimMain> &modes()
{
    static QMap<QString, SimMain> table;
    return table;
}

} // namespace

bool RegisterSimMode(const char *name, SimMain run)
{
    modes().insert(QString::fromLatin1(name), run);
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    const auto it = modes().constFind(mode);
    if (it == modes().constEnd()) {
        std::fprintf(stderr, "usage: lumport_devsim MODE [options]; modes: %s\n",
                     qPrintable(QStringList(modes().keys()).join(QLatin1Char(' '))));
        return 2;
    }
    return it.value()(args);
}
