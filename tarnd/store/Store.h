#pragma once

#include "tarnd/store/Accounts.h"
#include "tarnd/store/Catalog.h"
#include "tarnd/store/Contents.h"
#include "tarnd/store/FileHandles.h"
#include "tarnd/store/Fsck.h"
#include "tarnd/store/Gate.h"
#include "tarnd/store/Histogram.h"
#include "tarnd/store/Permissions.h"
#include "tarnd/store/PublicLinks.h"
#include "tarnd/store/Recovery.h"
#include "tarnd/store/ServiceError.h"
#include "tarnd/store/Sessions.h"
#include "tarnd/store/SharedContent.h"
#include "tarnd/store/StoreCopy.h"
#include "tarnd/store/StoreMove.h"
#include "tarnd/store/Versions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnd {

struct StoreOptions {
    std::filesystem::path dataDir; ///< made when missing
    std::string databaseUrl;       ///< "postgresql://user:password@host:port/name"; empty: SQLite in dataDir
    std::string contentsUrl; ///< "s3://BUCKET?endpoint=…", see ObjectStoreAddress; empty: a folder in dataDir
    std::uint32_t sessionIdleMinutes = 30;
    std::uint64_t keepFree = 64 << 20; ///< bytes of the disk that no upload may take
    std::size_t readers = 0;           ///< how many requests read the database at a time; 0: what suits it
    Clock clock = systemTime;          ///< tests turn it by hand
    WriteListener writeListener;       ///< tests stop the process at a step of a write
};

/// Why the store is opened.
enum class Purpose {
    serve,      ///< alone on a SQLite data directory (locked); puts contents and rows in step first
    begin,      ///< `tarnd user add`: no lock, works beside a server
    administer, ///< `tarnd user …`, `tarnd prune`: the same; the data must exist
    copy,       ///< `tarnd backup`, and `tarnd fsck` beside a server: no lock; the data must exist
    check,      ///< `tarnd fsck`: locked like serve, changes nothing; the data must exist
};

/// Everything the service stores, opened and put together. Destroy it after the last call has returned.
class Store {
public:
    /// Several processes may serve one PostgreSQL database and one data directory.
    /// @throws ServiceError with a sentence for the person at the terminal: the directory is in use or not
    /// writable, the database is unreachable or belongs to another data directory, a content is missing (see
    /// detail())
    Store(StoreOptions options, Purpose purpose);
    ~Store();

    Accounts& accounts();
    Sessions& sessions();
    Catalog& catalog();
    FileHandles& handles();
    Permissions& permissions();
    SharedContent& sharedContent();
    PublicLinks& links();
    Versions& versions();

    /// What the start found; empty unless opened to serve.
    const RecoveryReport& recovery() const;

    FsckReport fsck();

    /// Tells whoever finds the data directory in use where its server answers.
    void announce(const std::string& url) const;
    /// Takes what names a missing content out of the tree and tells what it was, one line per version; the
    /// lines are added to DIR/set-aside.txt as well. Open the store to check.
    std::vector<std::string> setMissingAside();

    /// Blocks until the contents of all that was deleted are off the disk, which their replies do not wait for.
    void finishDrops();

    /// A copy of everything: see copyStore. @throws ServiceError badRequest also where contents are in an object store
    CopyReport copyTo(const std::filesystem::path& target, CopyPurpose purpose);

    /// Takes everything along to another database, and to an object store if `target` names one: see moveStore.
    /// Open the store to check.
    MoveReport moveTo(const StoreOptions& target, const MoveProgress& progress);

    /// Why requests would fail now, one sentence each; empty when all is well. Looks at most once a second.
    std::vector<std::string> troubles();

    /// What the storage counts while it works.
    struct Numbers {
        Histogram::Counts commits, syncs;
        Gate::Use readers, writers;
        std::uint64_t freeBytes = 0;
        std::optional<std::int64_t> sessions; ///< none: the database does not answer
    };

    Numbers numbers();

    /// Fails what has been waiting for the database, so that the process can end. Any thread.
    void interruptWaits();

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace tarnd
