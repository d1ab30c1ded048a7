// Reverse-DNS cache: host names of IPv4 addresses, answered at once from a cache that a low
// priority resolver thread fills in the background.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wexlo {

// False only for a dotted IPv4 address written the usual way: four decimal parts of at most 255,
// the first three of at most 3 digits, no leading "0" on the first part nor on a part that is not
// zero. A fourth part too long for a number counts by its value (all zeros is 0, anything else is
// too large).
bool IsNotIPv4(QStringView Text);
inline bool IsNotIPv4(const QString& Text) {
    return IsNotIPv4(QStringView(Text));
}

// The host name of a dotted IPv4 address by a reverse look-up (blocking), or the empty text when
// it has none or the look-up fails. The name's bytes are read in the ANSI code page. With
// Normalise, each dot-separated part is first replaced by the decimal text of its value (0 when
// it is not a number), so that 010.001.000.001 is looked up as 10.1.0.1.
QString ResolveIPName(const QString& Address, bool Normalise);

// The look-up that the resolver thread runs; may block. Called from the resolver thread only.
class IReverseResolver {
public:
    virtual ~IReverseResolver() = default;
    // The host name of Address, or the empty text when it has none.
    virtual QString ResolveName(const QString& Address) = 0;
};

// ResolveIPName without normalising.
class TSystemReverseResolver : public IReverseResolver {
public:
    QString ResolveName(const QString& Address) override;
};

// Receives the resolver's state texts ("IDLE (Nb=3)", "QUERY ...", "CHECK ...", "SUSP ...").
class IReverseDNSStatus {
public:
    virtual ~IReverseDNSStatus() = default;
    virtual void ShowStatus(const QString& Text) = 0;
};

class TReverseDNS;

// The resolver thread of a cache: passes over the entries from the last to the first, looking up
// those pending, then sleeps until an address is queued or a refresh is asked for. Owned by its
// cache; runs at the lowest normal priority.
class TReverseDNSThread : public QThread {
public:
    explicit TReverseDNSThread(TReverseDNS* Cache) : RDNS(Cache) {}

protected:
    void run() override;

private:
    friend class TReverseDNS;
    // Passes and sleeps until the thread is asked to end.
    void passes();
    // One pass; false when the thread was asked to end during it.
    bool runPass();

    TReverseDNS* RDNS;
    // Guarded by the cache's lock.
    bool startover = false;
    bool sleeping = true;
    bool endRequested = false;
    // Addresses without a name seen by the last pass; the thread's own.
    int lastUnnamed = 0;
};

// The cache from address text to host name. An entry's value is "#" while pending, empty when the
// address has no name, else the host name. Entries are only ever added. Every access goes through
// one lock, held only for short accesses: never during a look-up nor a status hand-over.
//
// The entries are kept in the order they came, found by an open-addressing index of their texts,
// so that neither a look-up nor an insertion costs a walk over the others. Their list order (by
// the string lists' comparison, XCompareText, duplicates ignored) is kept beside them and brought
// up to date only where it is read: by the resolver at the start of a pass and by Entries().
class TReverseDNS {
public:
    // Resolver null: the system's reverse look-up. The thread is started by the first address
    // queued.
    explicit TReverseDNS(std::unique_ptr<IReverseResolver> Resolver = nullptr);
    // Asks the thread to end, cancels a status hand-over it waits for, waits for it to end (a
    // look-up in progress is waited for), then frees the entries.
    ~TReverseDNS();
    TReverseDNS(const TReverseDNS&) = delete;
    TReverseDNS& operator=(const TReverseDNS&) = delete;

    // Never blocks on the network. An unknown address is queued as pending and returned as it
    // is; so is a pending one. "127.0.0.1" gives "localhost" once looked up when ReturnLocalhost
    // is set. Otherwise the host name, or the empty text when the address has no name.
    QString GetNameByIP(const QString& IPaddr, bool ReturnLocalhost);

    // Queues the addresses without a name again when the resolver sleeps (nothing before the
    // first GetNameByIP); during a pass only asks for one more pass.
    void RefreshUnknownDNS();

    // Changes whenever an entry is added or its value changes, to a value that no other cache
    // ever gives: while it stays the same, GetNameByIP answers every address as before. Never
    // blocks.
    uint64_t ChangeStamp() const { return changeStamp_.load(std::memory_order_acquire); }
    // Calls Changed with the address of each entry added or whose value changed since
    // ChangeStamp gave Stamp, and the entry's host name now (empty while pending or when it has
    // none); an entry may come more than once. False when the changes since Stamp are not known
    // (not a stamp of this cache, or too old), having called nothing. Changed runs under the lock
    // and must not call the cache.
    bool ChangesSince(
        uint64_t Stamp,
        const std::function<void(const QString& Address, const QString& Name)>& Changed) const;

    struct TEntry {
        QString Address;
        QString Value;
    };
    // A copy of the entries in list order, taken under the lock.
    std::vector<TEntry> Entries() const;
    // True when Test holds for the host name of some entry (pending entries and those without a
    // name have none); Test runs under the lock and must not call the cache.
    bool AnyName(const std::function<bool(const QString&)>& Test) const;

    // Connects the state texts to Sink, run on the thread of Context (the UI thread): the
    // resolver waits for each text to be shown, unless the sink is disconnected, Context is
    // destroyed or the cache is being destroyed, which all release it at once. With no Context
    // the sink runs on the resolver thread and must neither wait for the thread that disconnects
    // it nor change the connection itself. Null disconnects: once this returns no text reaches the
    // former sink. Call it on Context's thread, before the sink goes away.
    void SetRStatus(IReverseDNSStatus* Sink, QObject* Context);

private:
    friend class TReverseDNSThread;
    struct StatusLink;

    struct Record {
        QString Address;
        QString Value;
    };

    void show(const QString& Text);
    void disconnectContext();
    // Under the lock, after a change of the entry at record: a new stamp.
    void noteChange(uint32_t record);
    // Under the lock: stamp (from newChangeStamp) becomes the cache's, with every change logged
    // under it.
    void publishLocked(uint64_t stamp);
    // Under the lock: the entry of Address, or null.
    Record* findLocked(const QString& Address);
    // Under the lock: adds a new entry (Address not in the cache).
    void addLocked(const QString& Address, const QString& Value);
    // Under the lock: order_ holds every entry in list order.
    void orderLocked() const;

    // Every entry, in the order they came; a deque never moves them, so a reference stays valid.
    std::deque<Record> records_;
    // The index: a record's position + 1 in each used slot, 0 in a free one; a power of two long.
    std::vector<uint32_t> slots_;
    // The positions of the first ordered_ records, in list order.
    mutable std::vector<uint32_t> order_;
    mutable size_t ordered_ = 0;
    // The changes in the order they came: the stamp each gave and the record it changed. The
    // oldest are let go when the log outgrows the entries; logStart_ is the stamp before them.
    struct Change {
        uint64_t stamp;
        uint32_t record;
    };
    std::vector<Change> changes_;
    uint64_t logStart_ = 0;

    std::unique_ptr<IReverseResolver> resolver_;
    mutable std::mutex mutex_;
    std::atomic<uint64_t> changeStamp_;
    std::condition_variable wake_;
    bool threadStarted_ = false;
    std::shared_ptr<StatusLink> status_;
    QMetaObject::Connection contextGone_;
    // Declared last: destroyed first, once the thread has ended.
    std::unique_ptr<TReverseDNSThread> RDNSThread;
};

} // namespace wexlo
