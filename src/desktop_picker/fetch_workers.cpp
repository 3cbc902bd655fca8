/*
 * Runs the picker's two blocking source calls, a season's weekends and one session, on threads of
 * their own. Each run first enables the source's cache, ignoring a failure, then makes its one
 * call. It emits `result` with the value, or `error` with the text of any exception, including
 * ones not derived from std::exception. The constructors register the metatypes so that queued
 * signals can carry the rows and the session across threads.
 */
#include "desktop_picker/fetch_workers.h"

#include <exception>
#include <utility>

namespace tarvella::gui {

namespace {

// A failure to enable the cache must not stop the load that follows.
void enable_cache_quietly(timing::LazySource& source) {
    try {
        source.enable_cache();
    } catch (const std::exception&) {
        // The source keeps its current cache folder; loading can still work.
    }
}

QString error_text(const std::exception& e) {
    return QString::fromStdString(e.what());
}

}  // namespace

FetchScheduleWorker::FetchScheduleWorker(std::shared_ptr<timing::LazySource> source, int year,
                                         QObject* parent)
    : QThread(parent), source_(std::move(source)), year_(year) {
    // The type is registered in the constructor, on the creating thread, before run can emit a
    // signal carrying it.
    qRegisterMetaType<ScheduleRows>();
}

void FetchScheduleWorker::run() {
    try {
        enable_cache_quietly(*source_);
        emit result(load_race_weekends(*source_, year_));
    } catch (const std::exception& e) {
        emit error(error_text(e));
    } catch (...) {
        emit error(QStringLiteral("Unexpected error of unknown kind"));
    }
}

FetchSessionWorker::FetchSessionWorker(std::shared_ptr<timing::LazySource> source,
                                       std::optional<int> year, std::optional<int> round_no,
                                       SessionKind kind, QObject* parent)
    : QThread(parent), source_(std::move(source)), year_(year), round_no_(round_no), kind_(kind) {
    qRegisterMetaType<LoadedSession>();
}

void FetchSessionWorker::run() {
    try {
        // A missing season or round is reported as an error before the source is touched; the
        // cache is not enabled in that case.
        if (!year_ || !round_no_) {
            emit error(QStringLiteral("The weekend has no season or round number"));
            return;
        }
        enable_cache_quietly(*source_);
        emit result(source_->source().load_session(*year_, *round_no_, kind_));
    } catch (const std::exception& e) {
        emit error(error_text(e));
    } catch (...) {
        emit error(QStringLiteral("Unexpected error of unknown kind"));
    }
}

}  // namespace tarvella::gui
