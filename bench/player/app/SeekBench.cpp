// Seeking back from 3:50 to 0:10 on a four-minute track with colour loads, scrolls and
// presets (the stream `cdgsample --mix colour-heavy` writes): the replay of the packets into
// the screen alone, and through the real dialog from the seek to the first frame painted
// that shows the picture of playing there from the start.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "platform/display/Display.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/cdg/CdgFile.h"
#include "player/cdg/CdgScreen.h"
#include "player/cdg/view/CdgView.h"
#include "player/transport/TrackReader.h"
#include "tools/cdgauthor/MixedStream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrom = 230.0;  // 3:50
constexpr double kTo = 10.0;     // 0:10

QApplication& App() {
    static int argc = 1;
    static char name[] = "player_seek_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("TINDLIB_AUDIO_SINK")) {
        qputenv("TINDLIB_AUDIO_SINK", "fakesink sync=true");
    }
    // The song library the dialog opens, never the user's own; kept for the whole run.
    static QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    if (QApplication::instance() == nullptr) {
        new QApplication(argc, argv);
    }
    return *qApp;
}

void RunEventLoop(int nMs) {
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The four-minute mix, written once per run.
const std::string& MixTrack() {
    static QTemporaryDir dir;
    static const std::string strPath = [] {
        const std::string strCdg = dir.filePath(QStringLiteral("mix.cdg")).toStdString();
        cdgauthor::MakeMixedStream(cdgauthor::StreamMix::ColorLoadHeavy(), 1).WriteCdg(strCdg);
        return strCdg;
    }();
    return strPath;
}

// The frame of a fresh screen fed the track's first nCount packets, as the view paints it.
QImage PlayedFromTheStart(int64_t nCount) {
    CCdgScreen screen;
    CCdgFile file;
    file.Open(MixTrack());
    CCdgPacket packet;
    for (int64_t i = 0; i < nCount && file.ReadPacket(packet); ++i) {
        screen.Execute(packet);
    }
    QImage image;
    screen.ComposeFrame([&](const display::CDisplaySurface& frame) {
        image = QImage(frame.Bits(), frame.GetWidth(), frame.GetHeight(), frame.GetPitch(),
                       QImage::Format_RGB32)
                    .copy();
    });
    return image;
}

double Percentile(std::vector<double> values, double dFraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(dFraction * static_cast<double>(values.size() - 1))];
}

// The reader's replay alone: the screen made that of 0:10 (the argument, in seconds) from
// that of 3:50. 3:45 is the longest replay a seek back five seconds from there makes.
void BM_SeekBackReplay(benchmark::State& state) {
    const auto dTo = static_cast<double>(state.range(0));
    display::CDisplay display;
    display::CDisplay::SetCurrent(&display);
    {
        CCdgScreen screen;
        CTrackReader reader;
        if (!reader.Open(MixTrack())) {
            state.SkipWithError("cannot write the mix");
        }
        for (auto _ : state) {
            state.PauseTiming();
            reader.SeekTo(CdgPacketsDueAt(kFrom), screen);
            state.ResumeTiming();
            benchmark::DoNotOptimize(reader.SeekTo(CdgPacketsDueAt(dTo), screen));
        }
        state.counters["packets"] = static_cast<double>(CdgPacketsDueAt(dTo));
    }
    display::CDisplay::SetCurrent(nullptr);
}
BENCHMARK(BM_SeekBackReplay)
    ->Arg(static_cast<int64_t>(kTo))
    ->Arg(225)
    ->Unit(benchmark::kMillisecond);

// Through the dialog, paused (so the picture to reach is exactly that of 0:10): from the
// seek command to the first frame painted that equals a fresh screen's after the same
// packets. The frame waits for the next tick, so the tick's period bounds what it adds.
void BM_SeekBackToFirstCorrectPicture(benchmark::State& state) {
    App();
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationName(QStringLiteral("player_seek_bench"));
    auto pApp = std::make_unique<CPlayerApp>();
    auto pDlg = std::make_unique<CPlayerDlg>();
    pDlg->show();
    RunEventLoop(100);
    pDlg->OpenTrack(MixTrack());  // no audio beside it: against silence
    RunEventLoop(300);
    pDlg->OnPlayPause();
    const QImage expected = PlayedFromTheStart(CdgPacketsDueAt(kTo));
    std::vector<double> seekMs;
    std::vector<double> pictureMs;
    for (auto _ : state) {
        pDlg->OnSeek(kFrom);
        RunEventLoop(150);
        Clock::time_point tShown{};
        pDlg->GetView()->SetPresentedCallback([&](const QImage& frame) {
            if (tShown == Clock::time_point{} && frame == expected) {
                tShown = Clock::now();
            }
        });
        const auto tStart = Clock::now();
        pDlg->OnSeek(kTo);
        const auto tSeeked = Clock::now();
        const auto tLimit = tStart + std::chrono::seconds(5);
        while (tShown == Clock::time_point{} && Clock::now() < tLimit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        pDlg->GetView()->SetPresentedCallback({});
        if (tShown == Clock::time_point{}) {
            state.SkipWithError("the picture of 0:10 never showed");
            break;
        }
        seekMs.push_back(std::chrono::duration<double, std::milli>(tSeeked - tStart).count());
        pictureMs.push_back(std::chrono::duration<double, std::milli>(tShown - tStart).count());
    }
    pDlg->OnStop();
    state.counters["seek_p50_ms"] = Percentile(seekMs, 0.5);
    state.counters["seek_max_ms"] = Percentile(seekMs, 1.0);
    state.counters["picture_p50_ms"] = Percentile(pictureMs, 0.5);
    state.counters["picture_max_ms"] = Percentile(pictureMs, 1.0);
    state.counters["tick_ms"] = static_cast<double>(pDlg->GetTickPeriod().count());
    pDlg.reset();
    pApp.reset();
}
BENCHMARK(BM_SeekBackToFirstCorrectPicture)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
