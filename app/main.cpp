// Entry point: picks the mode from the command line and runs it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/exports.h"
#include "app/live_viewer.h"
#include "app/source_setup.h"
#include "app/viewer.h"
#include "desktop_picker/desktop_picker.h"
#include "desktop_picker/system_keyring.h"
#include "lib/huge_page_heap.h"
#include "lib/process_args.h"
#include "lib/settings.h"
#include "net/http_client.h"
#include "records/schedule.h"
#include "terminal_picker/cli_picker.h"
#include "timing/account_token.h"
#include "timing/lazy_source.h"
#include "timing/token_renewal.h"
#include "timing/token_store.h"

namespace {

// A text setting, or `fallback` when it is missing or not a text.
std::string setting_text(const tarvella::SettingsManager& settings, const std::string& key,
                         const std::string& fallback) {
    const auto value = settings.get(key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

int run(int argc, char** argv) {
    using namespace tarvella;
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const std::string program = argc > 0 ? argv[0] : "tarvella";

    CommandLine cl;
    try {
        cl = parse_command_line(args);
    } catch (const CommandLineError& e) {
        if (const auto listing = listing_request(args)) {
            timing::LazySource source(process_source_configuration());
            source.enable_cache();
            listing->sprints_only ? list_sprints(source.source(), listing->year)
                                  : list_rounds(source.source(), listing->year);
        }
        std::cerr << "Error: " << e.what() << "\nRun '" << program << " --help' for usage."
                  << std::endl;
        return kCommandLineErrorStatus;
    }
    if (cl.help) {
        std::cout << usage_text(program);
        return 0;
    }
    for (const std::string& line : cl.ignored_arguments)
        std::cerr << "Warning: " << line << ", ignored" << std::endl;
    // Only the modes that hold a race record gain from the huge-page heap;
    // the others keep the usual heap and its small reserve.
    if (cl.mode == Mode::Viewer || cl.mode == Mode::Export)
        use_huge_page_heap();

    // The process's one timing source, configured from the settings and the
    // environment when first used; every mode below hands it down.
    const auto source = std::make_shared<timing::LazySource>(process_source_configuration());
    // The keyring is asked only where the token can be used or changed: it
    // may be slow to answer, or ask the user to unlock it.
    const bool uses_token =
        cl.mode == Mode::DesktopPicker || get_settings().timing_source() == "archive";
    if (uses_token)
        gui::use_system_keyring();
    if (uses_token && cl.mode != Mode::DesktopPicker) {
        // A token inside its last day is renewed before anything downloads
        // (the desktop picker renews on its own while it stays open).
        net::ClientOptions client;
        client.retries = 0;
        client.connect_timeout = std::chrono::seconds(5);
        client.total_timeout = std::chrono::seconds(10);
        timing::renew_stored_token_if_due(timing::token_store(), configured_renewal(get_settings()),
                                          net::HttpClient(client), timing::seconds_since_epoch(),
                                          {});
        // An expired token is said by the archive source before it downloads
        // anything (a fully cached session needs none); the terminal picker
        // says it at once.
        const auto status =
            timing::token_status(timing::current_token(), timing::seconds_since_epoch());
        const bool say =
            status.state == timing::TokenState::expiring_soon || cl.mode == Mode::TerminalPicker;
        if (auto notice = timing::token_expiry_notice(status); notice && say)
            std::cout << *notice << std::endl;
    }

    if (cl.mode == Mode::TerminalPicker)
        return cli::run_terminal_picker(source, cl.spoiler_safe);

    if (cl.list_rounds) {
        source->enable_cache();
        list_rounds(source->source(), cl.year);
    } else if (cl.list_sprints) {
        source->enable_cache();
        list_sprints(source->source(), cl.year);
    }

    if (cl.mode == Mode::Export) {
        SessionServiceOptions options = session_service_options(get_settings(), cl.refresh_data);
        options.preparation.window_follows = false;  // an export opens no window
        // One picture reads the frames of one moment: nothing to decode ahead.
        const ExportKind kind = cl.export_options->kind;
        options.preparation.frame_cache.prefetch =
            kind != ExportKind::Frame && kind != ExportKind::Chart;
        SessionService service(source->source(), std::move(options));
        return run_export(
            ExportRequest{.options = *cl.export_options,
                          .year = cl.year,
                          .round_number = cl.round,
                          .session_kind = cl.session_kind,
                          .spoiler_safe = cl.spoiler_safe || get_settings().spoiler_safe()},
            service);
    }

    if (cl.mode == Mode::Viewer) {
        ViewerOptions options;
        options.year = cl.year;
        options.round_number = cl.round;
        options.playback_speed = 1.0;
        options.session_kind = cl.session_kind;
        options.visible_hud = cl.visible_hud;
        options.ready_file = cl.ready_file;
        options.spoiler_safe = cl.spoiler_safe || get_settings().spoiler_safe();
        options.broadcast_delay = get_settings().broadcast_delay_s();
        options.keep_broadcast_delay = [](double seconds) {
            get_settings().set("broadcast_delay_s", seconds);
            get_settings().save();  // a failure is said there; the delay still applies
        };
        options.leaderboard_mode = setting_text(get_settings(), "leaderboard_mode", "standard");
        options.palette = setting_text(get_settings(), "palette", "standard");
        if (const auto scale = get_settings().get("ui_scale"); scale && scale->is_number())
            options.ui_scale = scale->get<double>();
        options.remember_leaderboard_mode = [](const std::string& mode) {
            get_settings().set("leaderboard_mode", mode);
            get_settings().save();
        };
        // Every start-up line goes through the service's reporter; the
        // default one prints each line to standard output.
        SessionService service(source->source(),
                               session_service_options(get_settings(), cl.refresh_data));
        if (cl.live)
            return run_live_viewer(options, service, source_choice(get_settings()));
        return run_viewer(options, service);
    }

    return gui::run_desktop_picker(argc, argv, source, cl.spoiler_safe,
                                   configured_renewal(get_settings()));
}

}  // namespace

int main(int argc, char** argv) {
    tarvella::set_process_arguments(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Timing-service and preparation errors end the process.
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "Unexpected error of unknown kind" << std::endl;
        return 1;
    }
}
