#pragma once

// Which datagrams on the search port answer the commands of the multi-port devices' window.
// Anyone on the network can send to that port, so an answer counts only from the device the
// commands went to and only while it owes one; within that, every answer a real device gives is
// taken: one answer for a write and its store, an answer that comes after the window's time-out,
// a configuration whose MAC field was set to a value of the user's, and the answers from the new
// address after a save that moved the device.

#include "Unit_Bytes.h"
#include "untQ58Packets.h"

#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>

enum class TQ58Verdict {
    Refused, // not an answer of the device asked: changes nothing, not even the time-out
    Answer,  // a short answer (ACK, an error) or a datagram of another length
    Config,  // a configuration of two or three ports, to be shown and kept
    // A configuration from the device's address whose MAC field names another listed device:
    // that device's answer, not taken; the window says why.
    OtherDevice,
};

class TQ58ReplyRule
{
public:
    // Answers owed are counted up to this many: a device that never answers cannot leave the
    // window taking any number of datagrams from its address.
    static constexpr int MaxOwed = 8;

    // A device listed by the search (its MAC text as the list shows it).
    void DeviceListed(const QString &MAC);
    // A new search: no device is listed and nothing is owed.
    void ClearDevices();
    // The selection changed: what any device owed is no longer awaited.
    void Forget();
    // A command went to the device listed at IP with MAC; a read (of the stored or the
    // temporary configuration) is owed a configuration. Commands to another device than the
    // last forget what that one owed.
    void CommandSent(const QString &IP, const QString &MAC, int Command);
    // The device will answer from this address too (its static address was changed).
    void AddressAdded(const QString &IP);
    // A base record was written over Before: a device given a new static address answers the
    // store from there. The new address, or an empty text when the address stays.
    QString BaseWritten(const TBytes &Before, const TBytes &After);

    // The PC's own addresses: its broadcasts come back on every one of them, not only the first.
    void OwnAddresses(const QStringList &IPs);
    // A datagram the PC sent itself; it is neither a search reply nor an answer.
    bool FromOwn(const QString &Sender) const;
    // The sender as the rule knows it: its IPv4 address (a mapped one too), empty for any other
    // address, which answers nothing.
    static QString SenderIP(const QHostAddress &Sender);

    // Judges a datagram from Sender, classified as Reply, that is no search reply and not the
    // PC's own, and counts a taken one off what the device owes. An ACK answers a write or a
    // store only; an error also answers a read the device refused.
    TQ58Verdict Judge(const QString &Sender, const TQ58Reply &Reply, const TBytes &Datagram);

    // A MAC text that names no device (all ones, all zeros): never another listed device.
    static bool NamesNoDevice(const QString &MAC);

    QString PeerMAC() const { return m_peerMAC; }

private:
    QSet<QString> m_listed;
    QStringList m_own;
    QString m_peerMAC;
    QStringList m_peerIPs;
    int m_answers = 0;
    int m_configs = 0;
};
