#pragma once
// The picker's blocking calls to the timing source, each on a thread of its
// own. A worker reports only through its signals, which Qt delivers on the
// thread its receiver lives on (the GUI thread): `result` on success, `error`
// with the failure's text otherwise; exactly one of them, once.
//
// Ownership: the caller owns the worker; it must not be destroyed while
// running (wait() first).

#include <QMetaType>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/schedule.h"
#include "timing/lazy_source.h"
#include "timing/session.h"

namespace tarvella::gui {

using ScheduleRows = std::vector<ScheduleRow>;
using LoadedSession = std::shared_ptr<const timing::Session>;

class FetchScheduleWorker : public QThread {
    Q_OBJECT
  public:
    FetchScheduleWorker(std::shared_ptr<timing::LazySource> source, int year,
                        QObject* parent = nullptr);
    int year() const { return year_; }

  signals:
    void result(const tarvella::gui::ScheduleRows& rows);
    void error(const QString& message);

  protected:
    // enable_cache (its failure ignored), then the season's weekends.
    void run() override;

  private:
    std::shared_ptr<timing::LazySource> source_;
    int year_;
};

class FetchSessionWorker : public QThread {
    Q_OBJECT
  public:
    FetchSessionWorker(std::shared_ptr<timing::LazySource> source, std::optional<int> year,
                       std::optional<int> round_no, SessionKind kind, QObject* parent = nullptr);

  signals:
    void result(const tarvella::gui::LoadedSession& session);
    void error(const QString& message);

  protected:
    // enable_cache (its failure ignored), then load_session.
    void run() override;

  private:
    std::shared_ptr<timing::LazySource> source_;
    std::optional<int> year_;
    std::optional<int> round_no_;
    SessionKind kind_;
};

}  // namespace tarvella::gui

Q_DECLARE_METATYPE(tarvella::ScheduleRow)
Q_DECLARE_METATYPE(tarvella::gui::ScheduleRows)
Q_DECLARE_METATYPE(tarvella::gui::LoadedSession)
