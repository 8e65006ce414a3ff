#pragma once

#include <QString>

#include <functional>

#include <sys/types.h>

// A second local user for attacks from another account: made with a unique name when the test
// starts and removed when it ends, also when the test fails. Needs root; ok() is false otherwise.
class OtherUser
{
public:
    // groups: supplementary groups, comma-separated, as useradd -G takes them.
    explicit OtherUser(const QString &groups = QString());
    ~OtherUser();
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    bool ok() const { return m_ok; }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs fn in a forked child that has become this user (its groups included); the child ends
    // with fn's result. Only plain system calls belong in fn. Returns the child's pid, or -1.
    pid_t spawn(const std::function<int()> &fn) const;
    // Waits for a child of spawn; its exit code, or -1 when it did not end in time or crashed.
    static int wait(pid_t pid, int timeoutMs = 10000);

private:
    bool m_ok = false;
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Skips the test off CI when no second user can be made (not root); fails under CI.
#define REQUIRE_OTHER_USER(user)                                                                   \
    do {                                                                                           \
        if (!(user).ok()) {                                                                        \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("a second local user is needed (run as root)");                              \
            QSKIP("a second local user is needed (run as root)");                                  \
        }                                                                                          \
    } while (0)
