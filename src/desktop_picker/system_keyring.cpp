/*
 * Wraps QtKeychain's asynchronous password jobs as a blocking timing::Keyring. Each read, write or
 * erase builds one job on the stack for a fixed key under the service name, runs it to completion
 * in a local event loop through run(), and maps the job's error code to a Keyring result with
 * result_of(). CallScope supplies a temporary core application for that call when the process has
 * none yet.
 */
#include "desktop_picker/system_keyring.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "lib/process_args.h"

namespace tarvella::gui {

namespace {

// The one entry name every job reads, writes or deletes; only the service name differs between
// keyrings.
const QString kKey = QStringLiteral("f1tv-subscription-token");

// A core application for the length of one keyring call when none exists.
class CallScope {
  public:
    // Creates an application only when none exists, and owns it, so it is destroyed when the scope
    // ends; an existing application is left alone.
    CallScope() {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }

  private:
    // argc_ and argv_ are members declared before app_, because QCoreApplication keeps references
    // to them, so they must be built before it and outlive it.
    int argc_ = 1;
    char name_[9] = "tarvella";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// Missing backends and unimplemented operations both count as no_service; any other error is
// failed.
timing::Keyring::Result result_of(const QKeychain::Job& job) {
    using R = timing::Keyring::Result;
    switch (job.error()) {
        case QKeychain::NoError:
            return R::ok;
        case QKeychain::EntryNotFound:
            return R::not_found;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return R::no_service;
        default:
            return R::failed;
    }
}

void run(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(kKey);
    // Never the plain-text file QtKeychain could fall back to: the token
    // store has its own owner-only fallback and says where it is.
    job.setInsecureFallback(false);
    QEventLoop loop;
    // Connected before start() so a job that finishes at once still ends the loop.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

class SystemKeyring : public timing::Keyring {
  public:
    explicit SystemKeyring(QString service) : service_(std::move(service)) {}

    Read read() override {
        const CallScope scope;
        QKeychain::ReadPasswordJob job(service_);
        run(job);
        Read answer;
        answer.result = result_of(job);
        // On success only the secret is filled; otherwise only the error text.
        if (answer.result == Result::ok)
            answer.secret = job.textData().toStdString();
        else
            answer.error = job.errorString().toStdString();
        return answer;
    }

    Result write(const std::string& secret, std::string& error) override {
        const CallScope scope;
        QKeychain::WritePasswordJob job(service_);
        job.setTextData(QString::fromStdString(secret));
        run(job);
        // The error text is copied whatever the result, so it may be empty on success.
        error = job.errorString().toStdString();
        return result_of(job);
    }

    Result erase(std::string& error) override {
        const CallScope scope;
        QKeychain::DeletePasswordJob job(service_);
        run(job);
        error = job.errorString().toStdString();
        return result_of(job);
    }

  private:
    QString service_;
};

}  // namespace

std::shared_ptr<timing::Keyring> system_keyring(const char* service) {
    return std::make_shared<SystemKeyring>(QString::fromUtf8(service));
}

void use_system_keyring() {
    timing::install_keyring(system_keyring());
}

}  // namespace tarvella::gui
