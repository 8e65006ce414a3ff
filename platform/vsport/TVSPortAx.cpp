/*
 * Locates the port control through a registration file, loads its library through Qt's plugin
 * loader and asks it for an instance, which does all the port work. Every method and property then
 * forwards to that instance, answering false, zero or an empty string when none was made, while
 * ErrorText says why. Events from the instance arrive at the private Sink, which calls an optional
 * m_handler first and then emits the matching Qt signal. The destructor drops the instance before
 * the sink that receives its events.
 */
#include "TVSPortAx.h"

#include "LumportPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>

#include <sys/stat.h>
#include <unistd.h>

// Receives the instance's events on behalf of its owner and passes each one on, first to the
// handler and then to the signal.
class TVSPortAx::Sink : public IVSPortAxEvents
{
public:
    explicit Sink(TVSPortAx *owner) : m_owner(owner) {}
    void OnRxChar(int Count) override
    {
        if (IVSPortAxEvents *h = m_owner->m_handler)
            h->OnRxChar(Count);
        // The handler gets every call, but the signal is emitted only once something has connected
        // to OnRxChar.
        if (m_owner->m_rxCharHeard.load(std::memory_order_relaxed))
            emit m_owner->OnRxChar(m_owner, Count);
    }
    void OnOpenClose(bool Opened) override
    {
        Tell(&IVSPortAxEvents::OnOpenClose, &TVSPortAx::OnOpenClose, Opened);
    }
    void OnBaudRate(int Baudrate) override
    {
        Tell(&IVSPortAxEvents::OnBaudRate, &TVSPortAx::OnBaudRate, Baudrate);
    }
    void OnLineControl(int StopBits, int Parity, int WordLength) override
    {
        Tell(&IVSPortAxEvents::OnLineControl, &TVSPortAx::OnLineControl, StopBits, Parity,
             WordLength);
    }
    void OnDTR(bool State) override { Tell(&IVSPortAxEvents::OnDTR, &TVSPortAx::OnDTR, State); }
    void OnRTS(bool State) override { Tell(&IVSPortAxEvents::OnRTS, &TVSPortAx::OnRTS, State); }
    void OnWriteQueueFull(bool Full) override
    {
        Tell(&IVSPortAxEvents::OnWriteQueueFull, &TVSPortAx::OnWriteQueueFull, Full);
    }

private:
    // The handler first, then the signal, as the handler was the signal's first receiver.
    template <class... Args>
    void Tell(void (IVSPortAxEvents::*Call)(Args...), void (TVSPortAx::*Signal)(QObject *, Args...),
              Args... args)
    {
        if (IVSPortAxEvents *h = m_owner->m_handler)
            (h->*Call)(args...);
        (m_owner->*Signal)(m_owner, args...);
    }

    TVSPortAx *m_owner;
};

namespace {

// Loaded plugins stay for the life of the process: instances made from them may live anywhere,
// and unloading code that still has objects would crash.
IVSPortAxFactory *factoryFor(const QString &path, QString &error)
{
    // The table itself is never destroyed either, so the loaders stay reachable to the end
    // rather than turning into leaks when static objects go at exit.
    static QMutex lock;
    // Loaders are keyed by path, so a second control for the same library reuses its loader
    // instead of loading it again.
    static auto *loaders = new QHash<QString, QPluginLoader *>;
    QMutexLocker locker(&lock);
    QPluginLoader *loader = loaders->value(path);
    if (!loader) {
        loader = new QPluginLoader(path);
        loaders->insert(path, loader);
    }
    // Each failure path leaves m_impl empty and sets error, which is why IsValid then reports
    // false.
    QObject *root = loader->instance();
    if (!root) {
        error = QStringLiteral("the control library %1 cannot be loaded: %2")
                    .arg(path, loader->errorString());
        return nullptr;
    }
    IVSPortAxFactory *factory = qobject_cast<IVSPortAxFactory *>(root);
    if (!factory)
        error = QStringLiteral("%1 is not the virtual serial port control").arg(path);
    return factory;
}

} // namespace

TVSPortAx::TVSPortAx(QObject *parent)
    : QObject(parent)
{
    const QString regFile = LumportPaths::RegistrationFile();
    QFile reg(regFile);
    if (!reg.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the control is not registered (%1 is missing)").arg(regFile);
        return;
    }
    // Whoever can write the registration chooses the code this program loads.
    QString why;
    if (!LumportPaths::IsPrivatePath(LumportPaths::RegistrationDir(), &why)
        || !LumportPaths::IsPrivateFd(reg.handle(), regFile, &why)) {
        m_error = QStringLiteral("the control's registration is refused: %1").arg(why);
        return;
    }
    // Only the first line, read up to 4096 bytes and trimmed, names the library, and it must be an
    // absolute path.
    const QString path = QFile::decodeName(reg.readLine(4096).trimmed());
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        m_error = QStringLiteral("the control's registration %1 names no library").arg(regFile);
        return;
    }
    struct stat lib {};
    // stat follows symbolic links, so the checks below are made on the file the path finally
    // reaches, which must be a regular file.
    if (::stat(QFile::encodeName(path).constData(), &lib) != 0 || !S_ISREG(lib.st_mode)) {
        m_error = QStringLiteral("the registered control library %1 does not exist").arg(path);
        return;
    }
    // The library is refused unless it is owned by root or by the effective user, and unless
    // neither its group nor others may write to it.
    if ((lib.st_uid != 0 && lib.st_uid != geteuid()) || (lib.st_mode & (S_IWGRP | S_IWOTH))) {
        m_error = QStringLiteral("the registered control library %1 may be changed by other users").arg(path);
        return;
    }
    IVSPortAxFactory *factory = factoryFor(path, m_error);
    if (!factory)
        return;
    // m_impl takes ownership of what the factory creates; a null result means the library made no
    // port.
    m_impl.reset(factory->CreateInstance());
    if (!m_impl) {
        m_error = QStringLiteral("the control library %1 made no instance").arg(path);
        return;
    }
    // The sink is made only once an instance exists, and the instance gets only a raw pointer, so
    // the sink must outlive it, as the destructor arranges.
    m_sink = std::make_unique<Sink>(this);
    m_impl->SetEvents(m_sink.get());
}

TVSPortAx::~TVSPortAx()
{
    // The instance goes first, so that no event reaches a sink that is gone.
    m_impl.reset();
    m_sink.reset();
}

// The flag is set once and never cleared, so disconnecting every receiver later leaves emission
// on.
void TVSPortAx::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&TVSPortAx::OnRxChar))
        m_rxCharHeard.store(true, std::memory_order_relaxed);
}

bool TVSPortAx::IsValid() const { return m_impl != nullptr; }
QString TVSPortAx::ErrorText() const { return m_error; }

bool TVSPortAx::CreatePortByName(const QString &Name) { return m_impl && m_impl->CreatePortByName(Name); }
bool TVSPortAx::DeleteCurrentPort() { return m_impl && m_impl->DeleteCurrentPort(); }
int TVSPortAx::WriteBytes(const char *Data, int Count) { return m_impl ? m_impl->WriteBytes(Data, Count) : 0; }

// Without an instance Count is also set to zero, so callers never act on the count they passed in.
int TVSPortAx::ReadBytes(char *Buffer, int &Count)
{
    if (!m_impl) {
        Count = 0;
        return 0;
    }
    return m_impl->ReadBytes(Buffer, Count);
}

bool TVSPortAx::CreatePortByNameEx(const QString &Name) { return m_impl && m_impl->CreatePortByNameEx(Name); }
bool TVSPortAx::EmulateBaudrate(bool On) { return m_impl && m_impl->EmulateBaudrate(On); }
bool TVSPortAx::PortOpened() const { return m_impl && m_impl->PortOpened(); }
int TVSPortAx::RxCount() const { return m_impl ? m_impl->RxCount() : 0; }
bool TVSPortAx::PortExists() const { return m_impl && m_impl->PortExists(); }
int TVSPortAx::Baudrate() const { return m_impl ? m_impl->Baudrate() : 0; }
int TVSPortAx::Databits() const { return m_impl ? m_impl->Databits() : 0; }
int TVSPortAx::Parity() const { return m_impl ? m_impl->Parity() : 0; }
int TVSPortAx::StopBits() const { return m_impl ? m_impl->StopBits() : 0; }
int TVSPortAx::WriteQueued() const { return m_impl ? m_impl->WriteQueued() : 0; }
bool TVSPortAx::WriteQueueFull() const { return m_impl && m_impl->WriteQueueFull(); }
QString TVSPortAx::LinkPath() const { return m_impl ? m_impl->LinkPath() : QString(); }
