#include "util/VantuReverseDns.h"

#include "platform/CodePage.h"
#include "util/VantuStrings.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace wexlo {

namespace {

const QString kPending = QStringLiteral("#");

// The source of every cache's change stamps, so that two caches never show the same one.
std::atomic<uint64_t> nextChangeStamp{1};

uint64_t newChangeStamp() {
    return nextChangeStamp.fetch_add(1, std::memory_order_relaxed);
}

// The value of a run of decimal digits, saturated above 255 so that a long run cannot overflow.
int partValue(QStringView digits) {
    int value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - '0');
        if (value > 255)
            return 256;
    }
    return value;
}

} // namespace

bool IsNotIPv4(QStringView Text) {
    if (Text.isEmpty())
        return true;
    int dots[3] = {0, 0, 0};
    int dotCount = 0;
    for (int i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == QLatin1Char('.')) {
            if (dotCount == 3)
                return true;
            dots[dotCount++] = i + 1;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return true;
        }
    }
    if (dotCount != 3)
        return true;
    const int d1 = dots[0];
    const int d2 = dots[1];
    const int d3 = dots[2];
    const int len = static_cast<int>(Text.size());
    if (d1 < 2 || d2 < d1 + 2 || d3 < d2 + 2 || d3 >= len)
        return true;
    if (d1 > 4 || d2 > d1 + 4 || d3 > d2 + 4)
        return true;

    const QStringView view = Text;
    const QStringView parts[4] = {view.mid(0, d1 - 1), view.mid(d1, d2 - d1 - 1),
                                  view.mid(d2, d3 - d2 - 1), view.mid(d3)};
    if (partValue(parts[0]) > 255 || parts[0].front() == QLatin1Char('0'))
        return true;
    for (int p = 1; p < 4; ++p) {
        const int value = partValue(parts[p]);
        if (value > 255 || (value != 0 && parts[p].front() == QLatin1Char('0')))
            return true;
    }
    return false;
}

QString ResolveIPName(const QString& Address, bool Normalise) {
    QString address = Address;
    if (Normalise) {
        QStringList parts = address.split(QLatin1Char('.'));
        for (QString& part : parts)
            part = QString::number(TextToInt(part));
        address = parts.join(QLatin1Char('.'));
    }
    // inet_aton reads the dotted forms as the classic address parser does.
    if (address.contains(QChar(0)))
        return QString();
    in_addr in{};
    if (inet_aton(address.toLatin1().constData(), &in) == 0)
        return QString();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = in;
    char host[NI_MAXHOST];
    std::memset(host, 0, sizeof host);
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0)
        return QString();
    return AnsiBytesToText(QByteArrayView(host, static_cast<qsizetype>(std::strlen(host))));
}

QString TSystemReverseResolver::ResolveName(const QString& Address) {
    return ResolveIPName(Address, false);
}

// The hand-over of state texts, shared with the calls queued to the sink's thread so that a call
// left in the queue after the cache has gone finds it closed.
struct TReverseDNS::StatusLink {
    std::mutex mutex;
    std::condition_variable changed;
    IReverseDNSStatus* sink = nullptr;
    QPointer<QObject> context;
    // Changes whenever the sink is replaced or disconnected, so a wait for a former one ends.
    quint64 generation = 0;
    quint64 lastTicket = 0;
    quint64 doneTicket = 0;
    bool closed = false;

    void disconnectLocked() {
        sink = nullptr;
        context.clear();
        ++generation;
        changed.notify_all();
    }
};

TReverseDNS::TReverseDNS(std::unique_ptr<IReverseResolver> Resolver)
    : resolver_(Resolver ? std::move(Resolver) : std::make_unique<TSystemReverseResolver>()),
      changeStamp_(newChangeStamp()), status_(std::make_shared<StatusLink>()),
      RDNSThread(std::make_unique<TReverseDNSThread>(this)) {
    logStart_ = changeStamp_.load(std::memory_order_relaxed);
}

TReverseDNS::~TReverseDNS() {
    {
        std::lock_guard lock(mutex_);
        RDNSThread->endRequested = true;
        wake_.notify_all();
    }
    {
        std::lock_guard lock(status_->mutex);
        status_->closed = true;
        status_->changed.notify_all();
    }
    if (threadStarted_) {
        RDNSThread->wait();
        std::lock_guard lock(mutex_);
    }
    RDNSThread.reset();
    disconnectContext();
}

void TReverseDNS::noteChange(uint32_t record) {
    const uint64_t stamp = newChangeStamp();
    changes_.push_back({stamp, record});
    publishLocked(stamp);
}

void TReverseDNS::publishLocked(uint64_t stamp) {
    // The log stays within a few times the entries: a reader of older changes reads them all.
    if (changes_.size() > 2 * records_.size() + 4096) {
        const size_t drop = changes_.size() / 2;
        logStart_ = changes_[drop - 1].stamp;
        // A stamp's changes go together.
        size_t at = drop;
        while (at < changes_.size() && changes_[at].stamp == logStart_)
            ++at;
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    changeStamp_.store(stamp, std::memory_order_release);
}

bool TReverseDNS::ChangesSince(
    uint64_t Stamp,
    const std::function<void(const QString& Address, const QString& Name)>& Changed) const {
    std::lock_guard lock(mutex_);
    // Stamps grow: each comes from one counter, taken under the lock.
    const auto after =
        std::upper_bound(changes_.begin(), changes_.end(), Stamp,
                         [](uint64_t stamp, const Change& change) { return stamp < change.stamp; });
    const bool known =
        Stamp == logStart_ || (after != changes_.begin() && std::prev(after)->stamp == Stamp);
    if (!known)
        return false;
    for (auto it = after; it != changes_.end(); ++it) {
        const Record& record = records_[it->record];
        Changed(record.Address, record.Value == kPending ? QString() : record.Value);
    }
    return true;
}

namespace {

// True for a text of digits and dots only, as every address is.
bool digitsAndDots(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
    });
}

// The slot an entry's text starts its search at: a text of digits and dots by its units; every
// other text at one slot, since the list's comparison may take two different such texts for one.
uint64_t textHash(QStringView text) {
    if (!digitsAndDots(text))
        return 0;
    uint64_t h = 1469598103934665603ULL;
    for (QChar c : text)
        h = (h ^ c.unicode()) * 1099511628211ULL;
    return h ^ (h >> 29);
}

// Two texts the list takes for one. Texts of digits and dots are one only when they are equal:
// the comparison orders their characters as their codes do and ignores none of them.
bool sameText(const QString& a, const QString& b) {
    if (digitsAndDots(a) && digitsAndDots(b))
        return a == b;
    return XCompareText(a, b) == 0;
}

// The list order: XCompareText, which for two texts of digits and dots is the order of their
// codes (see sameText).
bool listBefore(const QString& a, const QString& b) {
    if (digitsAndDots(a) && digitsAndDots(b))
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    return XCompareText(a, b) < 0;
}

} // namespace

TReverseDNS::Record* TReverseDNS::findLocked(const QString& Address) {
    if (slots_.empty())
        return nullptr;
    const uint64_t mask = slots_.size() - 1;
    for (uint64_t i = textHash(Address) & mask;; i = (i + 1) & mask) {
        const uint32_t at = slots_[i];
        if (at == 0)
            return nullptr;
        Record& record = records_[at - 1];
        if (sameText(record.Address, Address))
            return &record;
    }
}

void TReverseDNS::addLocked(const QString& Address, const QString& Value) {
    records_.push_back({Address, Value});
    if (records_.size() * 2 > slots_.size()) {
        slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
        const uint64_t mask = slots_.size() - 1;
        for (size_t r = 0; r < records_.size(); ++r) {
            uint64_t i = textHash(records_[r].Address) & mask;
            while (slots_[i] != 0)
                i = (i + 1) & mask;
            slots_[i] = static_cast<uint32_t>(r + 1);
        }
        return;
    }
    const uint64_t mask = slots_.size() - 1;
    uint64_t i = textHash(Address) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(records_.size());
}

void TReverseDNS::orderLocked() const {
    if (ordered_ == records_.size())
        return;
    // The entries added since are sorted among themselves, then merged into the others.
    const auto before = [this](uint32_t a, uint32_t b) {
        return listBefore(records_[a].Address, records_[b].Address);
    };
    const size_t old = order_.size();
    for (size_t r = ordered_; r < records_.size(); ++r)
        order_.push_back(static_cast<uint32_t>(r));
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(old), order_.end(), before);
    std::inplace_merge(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(old),
                       order_.end(), before);
    ordered_ = records_.size();
}

void TReverseDNS::disconnectContext() {
    if (contextGone_)
        QObject::disconnect(contextGone_);
    contextGone_ = {};
}

QString TReverseDNS::GetNameByIP(const QString& IPaddr, bool ReturnLocalhost) {
    std::lock_guard lock(mutex_);
    const Record* record = findLocked(IPaddr);
    if (record == nullptr) {
        addLocked(IPaddr, kPending);
        noteChange(static_cast<uint32_t>(records_.size() - 1));
        RDNSThread->startover = true;
        if (!threadStarted_ && !RDNSThread->endRequested) {
            threadStarted_ = true;
            RDNSThread->start(QThread::LowestPriority);
        }
        wake_.notify_all();
        return IPaddr;
    }
    const QString& value = record->Value;
    if (value == kPending)
        return IPaddr;
    if (ReturnLocalhost && IPaddr == QLatin1String("127.0.0.1"))
        return QStringLiteral("localhost");
    return value;
}

void TReverseDNS::RefreshUnknownDNS() {
    std::lock_guard lock(mutex_);
    if (!threadStarted_)
        return;
    if (RDNSThread->sleeping) {
        const uint64_t stamp = newChangeStamp();
        bool changed = false;
        for (size_t r = 0; r < records_.size(); ++r) {
            Record& record = records_[r];
            if (record.Value.isEmpty()) {
                record.Value = kPending;
                changes_.push_back({stamp, static_cast<uint32_t>(r)});
                changed = true;
            }
        }
        if (changed)
            publishLocked(stamp);
    }
    RDNSThread->startover = true;
    wake_.notify_all();
}

std::vector<TReverseDNS::TEntry> TReverseDNS::Entries() const {
    std::lock_guard lock(mutex_);
    orderLocked();
    std::vector<TEntry> entries;
    entries.reserve(order_.size());
    for (const uint32_t at : order_)
        entries.push_back({records_[at].Address, records_[at].Value});
    return entries;
}

bool TReverseDNS::AnyName(const std::function<bool(const QString&)>& Test) const {
    std::lock_guard lock(mutex_);
    for (const Record& record : records_) {
        const QString& value = record.Value;
        if (!value.isEmpty() && value != kPending && Test(value))
            return true;
    }
    return false;
}

void TReverseDNS::SetRStatus(IReverseDNSStatus* Sink, QObject* Context) {
    disconnectContext();
    std::lock_guard lock(status_->mutex);
    status_->disconnectLocked();
    if (!Sink)
        return;
    status_->sink = Sink;
    status_->context = Context;
    if (Context) {
        // A context destroyed without a disconnect would leave a queued text never run.
        std::weak_ptr<StatusLink> weak = status_;
        contextGone_ = QObject::connect(Context, &QObject::destroyed, [weak] {
            if (auto link = weak.lock()) {
                std::lock_guard guard(link->mutex);
                link->disconnectLocked();
            }
        });
    }
}

void TReverseDNS::show(const QString& Text) {
    const std::shared_ptr<StatusLink> link = status_;
    std::unique_lock lock(link->mutex);
    if (!link->sink || link->closed)
        return;
    if (!link->context) {
        try {
            link->sink->ShowStatus(Text);
        } catch (...) {
        }
        return;
    }
    const quint64 generation = link->generation;
    const quint64 ticket = ++link->lastTicket;
    IReverseDNSStatus* sink = link->sink;
    auto call = [link, generation, ticket, sink, Text] {
        {
            std::lock_guard guard(link->mutex);
            if (link->closed || link->generation != generation)
                return;
        }
        // The sink is disconnected only on this thread, so it stays valid during the call.
        try {
            sink->ShowStatus(Text);
        } catch (...) {
        }
        std::lock_guard guard(link->mutex);
        link->doneTicket = std::max(link->doneTicket, ticket);
        link->changed.notify_all();
    };
    if (!QMetaObject::invokeMethod(link->context.data(), call, Qt::QueuedConnection))
        return;
    link->changed.wait(lock, [&] {
        return link->doneTicket >= ticket || link->generation != generation || link->closed;
    });
}

bool TReverseDNSThread::runPass() {
    int count = 0;
    {
        std::lock_guard lock(RDNS->mutex_);
        if (endRequested)
            return false;
        // Read with the reset of startover, so that an address queued from here on gets a pass.
        RDNS->orderLocked();
        count = static_cast<int>(RDNS->order_.size());
        startover = false;
        sleeping = false;
    }
    RDNS->show(QStringLiteral("IDLE (Nb=%1)").arg(count));
    int unnamed = 0;
    for (int i = count - 1; i >= 0; --i) {
        try {
            QString address;
            TReverseDNS::Record* entry = nullptr;
            uint32_t at = 0;
            bool pending = false;
            int now = 0;
            {
                std::lock_guard lock(RDNS->mutex_);
                if (endRequested)
                    return false;
                // Entries are never removed, so position i still exists and the entry stays
                // valid after the lock is released.
                at = RDNS->order_[static_cast<size_t>(i)];
                entry = &RDNS->records_[at];
                address = entry->Address;
                pending = entry->Value == kPending;
                now = static_cast<int>(RDNS->records_.size());
            }
            if (pending) {
                RDNS->show(QStringLiteral("QUERY %1 (Nb=%2/%3)").arg(address).arg(i + 1).arg(now));
                QString name;
                try {
                    name = RDNS->resolver_->ResolveName(address);
                } catch (...) {
                    name.clear();
                }
                std::lock_guard lock(RDNS->mutex_);
                if (entry->Value != name) {
                    entry->Value = name;
                    RDNS->noteChange(at);
                }
            }
            {
                std::lock_guard lock(RDNS->mutex_);
                if (entry->Value.isEmpty())
                    ++unnamed;
                now = static_cast<int>(RDNS->records_.size());
            }
            RDNS->show(QStringLiteral("CHECK (Nb=%1/%2)").arg(i + 1).arg(now));
        } catch (...) {
            // A failure on one entry does not stop the pass.
        }
    }
    lastUnnamed = unnamed;
    return true;
}

void TReverseDNSThread::run() {
    try {
        passes();
    } catch (...) {
        // A failure outside the handling of one entry ends the thread.
    }
    // The last access of this thread to the cache: the destructor takes the lock after the
    // thread has ended, which orders everything done here before the cache is freed.
    std::lock_guard lock(RDNS->mutex_);
    sleeping = false;
}

void TReverseDNSThread::passes() {
    while (runPass()) {
        std::unique_lock lock(RDNS->mutex_);
        if (endRequested)
            return;
        if (startover)
            continue;
        sleeping = true;
        const int count = static_cast<int>(RDNS->records_.size());
        lock.unlock();
        RDNS->show(QStringLiteral("SUSP (Nb=%1; ?=%2)").arg(count).arg(lastUnnamed));
        lock.lock();
        RDNS->wake_.wait(lock, [this] { return startover || endRequested; });
        sleeping = false;
    }
}

} // namespace wexlo
