// The unattended run's storage and its batches: the work storage judged is
// what a Run and a Fit take at their peak, a grid that passes the memory
// check runs under a limit on the address space, and batch runs share one
// program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "unattended_process_support.h"

namespace {

using namespace unattended_process;

// The work storage a Run and a Fit are judged by is what they take: the
// peak resident memory of runs over a range of grids and scan counts, less
// that of a run of 10 grid points over as many scans (the program, its
// plots and the scans), is within a quarter of the storage the run's log
// gives, less that of the small run. Maximum entropy with the meniscus
// fitted by Levenberg-Marquardt, and Tikhonov with f/f0 by Simplex.
TEST_F(UnattendedProcess, TheWorkStorageJudgedIsWhatARunAndAFitTakeAtTheirPeak) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory is no storage of the analysis";
#else
  struct Size {
    int points, scans;
    bool tikhonov;
  };
  const std::vector<Size> sizes = {{10, 8, false},  {300, 8, false}, {900, 8, false}, {10, 30, false},
                                   {400, 30, false}, {900, 30, false}, {10, 30, true}, {700, 30, true}};
  std::vector<pid_t> pids;
  for (const Size& z : sizes) {
    const std::string name = std::to_string(z.points) + "x" + std::to_string(z.scans) + (z.tikhonov ? "T" : "");
    const fs::path d = root_ / name;
    fs::create_directories(d / "data");
    fs::create_directories(Home(d));
    for (int k = 1; k <= z.scans; ++k) {
      char scan[16];
      std::snprintf(scan, sizeof scan, "%05d.RA1", k);
      fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / scan, d / "data" / scan);
    }
    std::string p = Parameters("<Resolution>" + std::to_string(z.points) + "</Resolution>\n<LastScan>" +
                               std::to_string(z.scans) + "</LastScan>\n<AutoFit>TRUE</AutoFit>\n" +
                               // One thread: what workers hold at once depends on how the
                               // scheduler overlaps them, and a loaded machine moved the peak.
                               "<NumberComputationThreads>1</NumberComputationThreads>\n" +
                               (z.tikhonov ? "<RegularizationType>Tikhonov</RegularizationType>\n"
                                             "<FittingAlgorithm>Simplex</FittingAlgorithm>\n"
                                           : "<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n"));
    p.replace(p.find(z.tikhonov ? "<FrictionalRatioFitted>FALSE" : "<MeniscusFitted>FALSE"), 21,
              z.tikhonov ? "<FrictionalRatioFitted>TRUE" : "<MeniscusFitted>TRUE");
    WriteAll(d / "params.xml", p);
    pids.push_back(StartProgram(d, Home(d), root_ / (name + ".stderr"), "job 7", "params.xml"));
  }
  // Each child's own high-water mark, read while it runs: the kernel's
  // maximum resident size of a child (wait4) keeps the forked copy of this
  // test process from before the exec, which in a long test program is
  // larger than a small analysis.
  std::vector<double> peak(sizes.size(), 0.0), judged;
  std::vector<int> statuses(sizes.size(), 0);
  std::vector<bool> running(sizes.size(), true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  for (std::size_t left = sizes.size(); left > 0;) {
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      if (!running[k]) continue;
      // Only once the child runs the program (before its exec it is still
      // this process's copy).
      const std::string proc = "/proc/" + std::to_string(pids[k]);
      std::string comm;
      std::getline(std::ifstream(proc + "/comm"), comm);
      std::ifstream status(proc + "/status");
      for (std::string line; comm == "tarnel" && std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak[k] = std::max(peak[k], std::stod(line.substr(6)) * 1024.0);
      if (waitpid(pids[k], &statuses[k], WNOHANG) != 0) {
        running[k] = false;
        --left;
      } else if (std::chrono::steady_clock::now() > until) {
        kill(pids[k], SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const int status = statuses[k];
    const std::string name =
        std::to_string(sizes[k].points) + "x" + std::to_string(sizes[k].scans) + (sizes[k].tikhonov ? "T" : "");
    const std::string said = ReadAll(root_ / (name + ".stderr"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << "\n" << said;
    EXPECT_NE(said.find("Fit: done"), std::string::npos) << name << "\n" << said;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("work storage of the analysis: ([0-9.]+) MB"))) << said;
    judged.push_back(std::stod(m[1].str()) * 1e6);
  }
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (sizes[k].points == 10) continue;
    std::size_t base = 0;
    while (!(sizes[base].points == 10 && sizes[base].scans == sizes[k].scans &&
             sizes[base].tikhonov == sizes[k].tikhonov))
      ++base;
    const double taken = peak[k] - peak[base], counted = judged[k] - judged[base];
    EXPECT_NEAR(taken / counted, 1.0, 0.25)
        << sizes[k].points << " points, " << sizes[k].scans << " scans: " << taken / 1e6 << " MB taken, " << counted / 1e6
        << " MB judged";
  }
#endif
}

// Under a limit on the address space, grids from well within to far beyond
// it: each either runs to its end or is refused with its figures before
// anything is allocated; none passes the check and then fails on an
// allocation (status 6, or a work block that could not be had). Then the
// grids the Run takes nearest the bound (found in steps of 100 and of 10
// grid points) are run and fitted: the Run leaves heap mapped that its own
// check did not see, and none of them may be refused by the Fit. One worker:
// the threads not started yet count with their arenas.
TEST_F(UnattendedProcess, AGridThatPassesTheMemoryCheckIsRunAndFittedWithoutAFailedAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space: no limit on it can hold";
#else
  // Runs the grids at once; the status and what each said.
  auto run = [&](const std::vector<int>& grids, bool fit) {
    std::vector<pid_t> pids;
    for (int n : grids) {
      const fs::path d = root_ / ("grid" + std::to_string(n) + (fit ? "fit" : ""));
      fs::remove_all(d);
      fs::create_directories(d / "data");
      fs::create_directories(Home(d));
      for (int k = 1; k <= kScans; ++k) {
        char scan[16];
        std::snprintf(scan, sizeof scan, "%05d.RA1", k);
        fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / scan, d / "data" / scan);
      }
      WriteAll(d / "params.xml", Parameters("<Resolution>" + std::to_string(n) + "</Resolution>\n<AutoFit>" +
                                            (fit ? "TRUE" : "FALSE") +
                                            "</AutoFit>\n<NumberComputationThreads>1</NumberComputationThreads>\n"));
      pids.push_back(StartProgram(d, Home(d), d.string() + ".stderr", "job 7", "params.xml", 512ull << 20));
    }
    std::vector<std::pair<int, std::string>> outcomes;
    for (std::size_t k = 0; k < grids.size(); ++k) {
      int status = 0;
      waitpid(pids[k], &status, 0);  // each run ends by itself: the largest grid takes seconds
      const fs::path d = root_ / ("grid" + std::to_string(grids[k]) + (fit ? "fit" : ""));
      const std::string said = ReadAll(d.string() + ".stderr");
      SCOPED_TRACE(grids[k]);
      const bool refusal = said.find("take fewer grid points") != std::string::npos;
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      EXPECT_TRUE(code == 0 || ((code == 2 || code == 4) && refusal)) << code << "\n" << said;
      EXPECT_EQ(said.find("allocation failure"), std::string::npos) << said;
      EXPECT_EQ(said.find("out of memory"), std::string::npos) << said;
      outcomes.emplace_back(code, said);
    }
    return outcomes;
  };
  // The largest of the grids whose Run was done.
  auto largestRun = [](const std::vector<int>& grids, const std::vector<std::pair<int, std::string>>& o) {
    int largest = 0;
    for (std::size_t k = 0; k < grids.size(); ++k)
      if (o[k].first == 0 && o[k].second.find("Run: done") != std::string::npos) largest = grids[k];
    return largest;
  };
  std::vector<int> coarse;
  for (int n = 400; n <= 3000; n += 100) coarse.push_back(n);
  const int ran = largestRun(coarse, run(coarse, false));
  // The sizes reach from one side of the bound to the other.
  ASSERT_GT(ran, 0);
  ASSERT_LT(ran, coarse.back());
  std::vector<int> fine;
  for (int n = ran + 10; n < ran + 100; n += 10) fine.push_back(n);
  const int nearest = std::max(ran, largestRun(fine, run(fine, false)));
  const std::vector<int> nearBound = {nearest - 6, nearest - 3, nearest};
  const std::vector<std::pair<int, std::string>> fitted = run(nearBound, true);
  int fits = 0;
  for (std::size_t k = 0; k < nearBound.size(); ++k) {
    SCOPED_TRACE(nearBound[k]);
    const std::string& said = fitted[k].second;
    if (said.find("Run: done") == std::string::npos) continue;  // refused by the Run: the grid is not taken
    EXPECT_EQ(fitted[k].first, 0) << said;
    EXPECT_NE(said.find("Fit: done"), std::string::npos) << said;
    ++fits;
  }
  EXPECT_GT(fits, 0);
#endif
}

// Many data sets as independent runs under a scheduler: one parameter file
// per data folder made from a template by scripts/make-batch-params.sh, all
// runs started at once on one program folder, each judged by its status.
TEST_F(UnattendedProcess, BatchRunsShareOneProgramFolderAndRepeatEachOtherExactly) {
  const std::vector<std::string> sets = {"first", "second", "blocked home"};
  for (const std::string& set : sets) {
    fs::create_directories(root_ / "data" / set);
    for (int k = 1; k <= kScans; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d.RA1", k);
      fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / name, root_ / "data" / set / name);
    }
  }
  std::string parameters = Parameters(
      "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n"
      "<NumberComputationThreads>1</NumberComputationThreads>\n");
  parameters.replace(parameters.find("<MeniscusFitted>FALSE"), 21, "<MeniscusFitted>TRUE");
  WriteAll(root_ / "template.xml", parameters);
  const std::string make = "cd '" + root_.string() + "' && '" + TARNEL_SOURCE_DIR +
                           "/scripts/make-batch-params.sh' template.xml sets 'data/first' 'data/second' "
                           "'data/blocked home' data/missing 2> make.stderr";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_NE(ReadAll(root_ / "make.stderr").find("warning: data/missing is not a folder"), std::string::npos);
  std::vector<std::string> list;
  {
    std::istringstream in(ReadAll(root_ / "sets" / "params.list"));
    for (std::string l; std::getline(in, l);) list.push_back(l);
  }
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (fs::canonical(root_) / "sets" / "first" / "params.xml").string());

  // One program folder for the three runs, another that takes no writes:
  // its preference files cannot be replaced and its temp folder is a file.
  fs::create_directories(root_ / "home");
  for (const char* entry : {"tarnelparams.ini", "tarnel.ini", "mlparams.txt"})
    fs::create_directories(root_ / "blocked" / entry);
  WriteAll(root_ / "blocked" / "temp", "");
  std::vector<pid_t> pids;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const fs::path params(list[k]);
    const fs::path home = k == 2 ? root_ / "blocked" : root_ / "home";
    // Started in the sets' folder as a scheduler would; the handshake names the set.
    pids.push_back(StartProgram(root_ / "sets", home, root_ / ("run" + std::to_string(k) + ".stderr"),
                                params.parent_path().string(), list[k]));
  }
  std::vector<int> statuses;
  for (pid_t pid : pids) statuses.push_back(Wait(pid));
  const std::vector<int> expected = {0, 0, 0, 3};
  for (std::size_t k = 0; k < list.size(); ++k)
    EXPECT_EQ(statuses[k], expected[k]) << list[k] << "\n" << ReadAll(root_ / ("run" + std::to_string(k) + ".stderr"));
  EXPECT_NE(ReadAll(root_ / "run2.stderr").find("could not write to disk into directory"), std::string::npos);

  const fs::path first = fs::path(list[0]).parent_path();
  const std::string distribution = ReadAll(first / "distribution.dat");
  EXPECT_EQ(std::count(distribution.begin(), distribution.end(), '\n'), kResolution);
  EXPECT_EQ(ReadAll(first / "alldone.flag"), first.string());
  for (std::size_t k : {1u, 2u})
    EXPECT_EQ(ReadAll(fs::path(list[k]).parent_path() / "distribution.dat"), distribution) << list[k];
  // The failed set's flag file is written too: only the status tells.
  EXPECT_TRUE(fs::exists(fs::path(list[3]).parent_path() / "alldone.flag"));
  EXPECT_NE(ReadAll(fs::path(list[3]).parent_path() / "ResultParameters.xml").find("<Failure>"), std::string::npos);

  // The shared program folder holds whole files and no temporaries.
  for (const auto& e : fs::directory_iterator(root_ / "home"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  std::istringstream preferences(ReadAll(root_ / "home" / "tarnelparams.ini"));
  int lines = 0;
  for (std::string l; std::getline(preferences, l);) ++lines;
  EXPECT_EQ(lines, 24);
}

}  // namespace
