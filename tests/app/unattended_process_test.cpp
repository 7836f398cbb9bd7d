// The unattended run's table of cases: every case ends with its status,
// its flag and only whole files in its folder; its inputs stay untouched.
// Every case runs at once, so a table costs about one run's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unattended_process_support.h"

namespace {

using namespace unattended_process;

constexpr const char* kOldFlag = "flag of the run before";

// The scans', the parameters' and the output folder's files as a user or
// the machine may leave them: other columns and line ends, limits of
// memory and file size, named pipes and folders at the names the run
// reads and writes.
std::vector<Case> FileAndFolderCases() {
  return {
    {"plain", "", nullptr, 0, true},
    {"threads without bound", "<NumberComputationThreads>2147483647</NumberComputationThreads>\n",
     nullptr, 0, true, "is more than this computer can use", 0, 0, true},
    {"two columns", "",
     [](const fs::path& d) {
       ForEachScan(d, [](const std::string& s) {
         int row = 0;
         return Rewritten(s, [&row](const std::string& l) {
           if (++row <= 2) return l;
           std::istringstream in(l);
           std::string r, v;
           in >> r >> v;
           return "   " + r + "  " + v;
         }, "\n");
       });
     },
     0, true, "", 0, 0, true},
    {"bare carriage returns", "",
     [](const fs::path& d) {
       ForEachScan(d, [](const std::string& s) {
         return Rewritten(s, [](const std::string& l) { return l; }, "\r");
       });
     },
     0, true, "", 0, 0, true},
    {"lower-case extension", "",
     [](const fs::path& d) {
       for (int k = 1; k <= kScans; ++k) {
         char upper[16], lower[16];
         std::snprintf(upper, sizeof upper, "%05d.RA1", k);
         std::snprintf(lower, sizeof lower, "%05d.ra1", k);
         fs::rename(d / "data" / upper, d / "data" / lower);
       }
     },
     0, true, "", 0, 0, true},
    {"file-size limit over an earlier set", "",
     [](const fs::path& d) {
       fs::create_directories(d / "out");
       WriteAll(d / "out" / "done.flag", kOldFlag);
       WriteAll(d / "out" / "dfr.dat", "earlier dfr.dat\n");
     },
     5, false, "no flag file written: could not write out/dfr.dat", 0, 64 * 1024},
    {"out of memory", "",
     [](const fs::path& d) {
       // A scan of 96 MB of text under a 256 MB address space.
       std::ofstream big(d / "data" / "00002.RA1", std::ios::binary);
       big << "big scan\nR 1 20.0 50000 1200 3.2899e+10 280 0\n";
       const std::string rows = [] {
         std::string r;
         for (int k = 0; k < 1 << 16; ++k) r += "6.1 0.1 0.0\n";
         return r;
       }();
       for (int k = 0; k < 128; ++k) big << rows;
     },
     6, false, "out of memory in scan loading", 256u << 20},
    {"parameter file is a FIFO", "",
     [](const fs::path& d) {
       fs::remove(d / "params.xml");
       ASSERT_EQ(mkfifo((d / "params.xml").c_str(), 0644), 0);
     },
     2, false, "params.xml rejected: params.xml is not a regular file"},
    {"scan is a FIFO", "",
     [](const fs::path& d) {
       fs::remove(d / "data" / "00004.RA1");
       ASSERT_EQ(mkfifo((d / "data" / "00004.RA1").c_str(), 0644), 0);
     },
     3, true, "not a regular file)\ndata/00004.RA1 -> OK"},
    // The s-grid file the c(s) analysis keeps beside the scans: it may not
    // make the run wait, and not being written is said.
    {"FIFO at the s-grid file", "",
     [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "data" / "sdist.RA1").c_str(), 0644), 0); },
     0, true, "could not write data/sdist.RA1", 0, 0, true},
    // A speed-step file that cannot be used is refused like one that does
    // not fit, whatever it is: a pipe, a folder, empty, or lines ended by CR
    // alone (read as two steps, the second, at 40000 rpm, contradicts the
    // scans at 50000; read as one line it would pass unnoticed).
    {"FIFO at the speed-step file", "",
     [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "data" / "speedsteps.txt").c_str(), 0644), 0); },
     3, true, "the speed-steps file data/speedsteps.txt does not fit the scans (or cannot be read)"},
    {"folder at the speed-step file", "",
     [](const fs::path& d) { fs::create_directories(d / "data" / "speedsteps.txt"); },
     3, true, "data/speedsteps.txt is not a regular file"},
    {"empty speed-step file", "", [](const fs::path& d) { WriteAll(d / "data" / "speedsteps.txt", ""); }, 3, true,
     "the speed-steps file data/speedsteps.txt does not fit the scans (or cannot be read)"},
    {"speed-step file with CR line ends", "",
     [](const fs::path& d) { WriteAll(d / "data" / "speedsteps.txt", "0 50000 200\r5 40000 200\r"); }, 3,
     true, "the speed-steps file data/speedsteps.txt does not fit the scans (or cannot be read)"},
    // The files a fit writes as it goes, beside the scans, in the program
    // folder and in the output folder: pipes there never hold the run. The
    // log goes to stderr alone; the per-scan rmsd file is a result file.
    {"FIFOs where a fit writes", "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n",
     [](const fs::path& d) {
       EditParameters(d, "<MeniscusFitted>FALSE", "<MeniscusFitted>TRUE");
       ASSERT_EQ(mkfifo((d / "data" / "~tmppars.RA1").c_str(), 0644), 0);
       ASSERT_EQ(mkfifo((fs::path(d.string() + ".home") / "mlparams.txt").c_str(), 0644), 0);
       fs::create_directories(d / "out");
       ASSERT_EQ(mkfifo((d / "out" / "automation.log").c_str(), 0644), 0);
       ASSERT_EQ(mkfifo((d / "out" / "ScanRms.dat").c_str(), 0644), 0);
     },
     5, false, "no flag file written: could not write out/ScanRms.dat"},
  };
}

// Fits that end by themselves on data that show little or no material,
// and a meniscus fitted to its limit.
std::vector<Case> FitEndCases() {
  return {
    // Featureless scans (0.5 + noise of 0.01) with f/f0, meniscus, bottom
    // and baseline floated by Levenberg-Marquardt on one thread: f/f0
    // would walk up for almost no fall of the rmsd, every evaluation
    // slower than the last. The distribution lowers chi-square no more
    // than its amplitudes do by fitting noise: the fit ends at once by
    // itself, status 0, and the log says that the data show no material
    // and do not determine the quantities fitted.
    {"featureless scans", "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n" + kFeaturelessCell,
     [](const fs::path& d) { MakeFeatureless(d, 0.5, 5); }, 0, true, kNoMaterialEnd},
    // The same by the simplex on scans of every value 0.5 (a blank cell the
    // TI noise takes whole: an exact fit, rmsd 0) and of noise alone, by
    // Levenberg-Marquardt on the first two scans (600 and 900 s), and by
    // the simplex on the first and the last (35 minutes apart).
    {"flat scans by the simplex", "<AutoFit>TRUE</AutoFit>\n" + kFeaturelessCell,
     [](const fs::path& d) { MakeFeatureless(d, 0.5, 0); }, 0, true, kNoMaterialEnd},
    {"noise alone by the simplex", "<AutoFit>TRUE</AutoFit>\n" + kFeaturelessCell,
     [](const fs::path& d) { MakeFeatureless(d, 0.0, 3); }, 0, true, kNoMaterialEnd},
    {"two featureless scans",
     "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n<LastScan>2</LastScan>\n" +
         kFeaturelessCell,
     [](const fs::path& d) { MakeFeatureless(d, 0.5, 7); }, 0, true, kNoMaterialEnd},
    {"the first and the last featureless scan by the simplex",
     "<AutoFit>TRUE</AutoFit>\n" + kFeaturelessCell,
     [](const fs::path& d) {
       EditParameters(d, "<ScanInterval>1<", "<ScanInterval>" + std::to_string(kScans - 1) + "<");
       MakeFeatureless(d, 0.5, 9);
     },
     0, true, kNoMaterialEnd},
    // One radius in the fit range of each scan (see KeepOneRadius): every
    // method walked f/f0 up to its ceiling, each evaluation slower than the
    // last, for more than 70 s of CPU; the fit ends at once and says why.
    {"one radius in the fit range by the simplex",
     "<AutoFit>TRUE</AutoFit>\n<NumberComputationThreads>1</NumberComputationThreads>\n", KeepOneRadius, 0, true,
     kTooFewPointsEnd},
    {"one radius in the fit range by Levenberg-Marquardt",
     "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n"
     "<NumberComputationThreads>1</NumberComputationThreads>\n",
     KeepOneRadius, 0, true, kTooFewPointsEnd},
    // The example's scans, full of material, with a model that takes none
    // of it: an s range beside their boundaries, or a grid of two points.
    // The noise terms alone leave an rmsd of about 0.1 for noise of about
    // 0.005: the fit ends as a fit of that model, never as data showing
    // no material.
    {"material beside the s range",
     "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n<Smax>50</Smax>\n",
     [](const fs::path& d) {
       EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE");
       EditParameters(d, "<Smin>0.5<", "<Smin>20<");
     },
     0, true, "Fit ended (", 0, 0, false, MaterialFittedByTheModel},
    {"material on a grid of two points",
     "<AutoFit>TRUE</AutoFit>\n<FittingAlgorithm>Levenberg-Marquardt</FittingAlgorithm>\n<Resolution>2</Resolution>\n",
     [](const fs::path& d) { EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE"); },
     0, true, "Fit ended (", 0, 0, false, MaterialFittedByTheModel},
    // The first scan and one 3 hours later, featureless, by the simplex
    // with Tikhonov-Phillips regularisation: its search of alpha mostly
    // ends short of the ratio for the fit's result (the simplex starts from
    // a draw seeded by the clock), which the fit's one box then says.
    {"featureless scans 3 hours apart, Tikhonov-Phillips",
     "<AutoFit>TRUE</AutoFit>\n<RegularizationType>Tikhonov</RegularizationType>\n",
     [](const fs::path& d) {
       fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / "00036.RA1", d / "data" / "00008.RA1",
                     fs::copy_options::overwrite_existing);
       EditParameters(d, "<ScanInterval>1<", "<ScanInterval>" + std::to_string(kScans - 1) + "<");
       MakeFeatureless(d, 0.5, 2);
     },
     0, true, kNoMaterialEnd, 0, 0, false, OneBoxForTheFit},
    // The same scans (another draw) through a Run with maximum entropy: the
    // ratio stays the same over 101 steps of its search of alpha, which
    // says so in its error box and keeps the solution nearest the ratio.
    // That is a result at the search's limit, said in the log and the
    // result file, not a failed Run.
    {"featureless scans 3 hours apart, maximum entropy at its limit",
     "<RegularizationType>maxent</RegularizationType>\n" + kFeaturelessCell,
     [](const fs::path& d) {
       fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / "00036.RA1", d / "data" / "00008.RA1",
                     fs::copy_options::overwrite_existing);
       EditParameters(d, "<ScanInterval>1<", "<ScanInterval>" + std::to_string(kScans - 1) + "<");
       MakeFeatureless(d, 0.5, 3);
     },
     0, true,
     "Run ended at a limit of the regularization: the regularization did not reach the chi-square ratio ",
     0, 0, false,
     [](const fs::path& d) {
       LogHolds(d, "\n[Error] problem with regularization, caught at P = ");
       LogHolds(d, "its search of alpha met the same ratio 101 times in a row (problem with regularization, "
                   "caught at P = ");
       const std::string xml = ReadAll(d / "out" / "ResultParameters.xml");
       EXPECT_NE(xml.find("\n<RegularizationLimit>the regularization did not reach the chi-square ratio "),
                 std::string::npos)
           << xml;
     }},
    // Scans of a cell whose meniscus lies at 6.08 cm fitted within 6.00 to
    // 6.04 cm: the window's report and its wizard's notes go to the log.
    {"meniscus beyond its limits", "<AutoFit>TRUE</AutoFit>\n<MeniscusLowerLimit>6.00</MeniscusLowerLimit>\n"
     "<MeniscusUpperLimit>6.04</MeniscusUpperLimit>\n",
     [](const fs::path& d) {
       EditParameters(d, "<MeniscusFitted>FALSE", "<MeniscusFitted>TRUE");
       ForEachRow(d, [](double& r, double&) { r += 0.06; });
     },
     0, true, "Fit: done", 0, 0, false,
     [](const fs::path& d) {
       LogHolds(d, "\nFit: Meniscus = 6.040000  (at its upper fit limit 6.0400)\n");
       LogHolds(d, "\nFit: Runs test Z (#stddev) = ");
       LogHolds(d, "\nFit: [Help Wizard] Meniscus estimate has reached max/min value.");
       LogHolds(d, "\nFit: [Help Wizard] Residuals close to meniscus are significantly larger than elsewhere.");
     }},
  };
}

// The program folder's files, and values of the parameters the run
// rejects before it starts.
std::vector<Case> ProgramFolderAndValueCases() {
  return {
    // The program folder's preference and table files: whatever stands
    // there, the run goes on with the defaults and says which it passed over.
    {"program folder of named pipes", "",
     [](const fs::path& d) {
       for (const char* name : kProgramFolderFiles)
         ASSERT_EQ(mkfifo((fs::path(d.string() + ".home") / name).c_str(), 0644), 0) << name;
     },
     0, true, "tarnelparams.ini is not a regular file", 0, 0, true},
    {"program folder linked to /dev/zero", "",
     [](const fs::path& d) {
       for (const char* name : kProgramFolderFiles)
         fs::create_symlink("/dev/zero", fs::path(d.string() + ".home") / name);
     },
     0, true, "tarnelsimappeqparams.ini is not a regular file", 0, 0, true},
    {"program folder of link loops", "",
     [](const fs::path& d) {
       const fs::path home(d.string() + ".home");
       for (const char* name : kProgramFolderFiles) {
         fs::create_symlink(home / (std::string(name) + ".b"), home / name);
         fs::create_symlink(home / name, home / (std::string(name) + ".b"));
       }
     },
     0, true, "could not open", 0, 0, true},
    {"zero-width s-range", "<Smax>0.5</Smax>\n", nullptr, 2, false,
     "rejected: Smin (0.5) must be below Smax (0.5)"},
    {"no viscosity", "<BufferViscosity>0</BufferViscosity>\n", nullptr, 2, false,
     "rejected: BufferViscosity (0) must be above 0"},
    // Numbers no sample or rotor can have: refused by name before anything
    // is written (a NaN Vbar once ran to a status 0 with a wandering fit).
    {"Vbar not a number", "<Vbar>nan</Vbar>\n", nullptr, 2, false, "rejected: Vbar (nan) must be above 0"},
    {"Vbar 0", "<Vbar>0</Vbar>\n", nullptr, 2, false, "rejected: Vbar (0) must be above 0"},
    {"negative Vbar", "<Vbar>-0.5</Vbar>\n", nullptr, 2, false, "rejected: Vbar (-0.5) must be above 0"},
    {"Vbar of -1e38", "<Vbar>-1e38</Vbar>\n", nullptr, 2, false, "rejected: Vbar (-1e+38) must be above 0"},
    {"Vbar of 1e38", "<Vbar>1e38</Vbar>\n", nullptr, 2, false, "rejected: Vbar (1e+38) must be at most 10"},
    // A Vbar above 0 but of no sample: the species of the frictional ratio
    // have no volume and diffuse beyond any solute, which no Lamm solution
    // computes. The run fails, and says why (it said "error #3" of a
    // singular matrix there was not).
    // One box says so, on worker threads or on the calling one, and the
    // failure line carries its words (not an "error #8" of the list, a
    // "user interrupt" or a "discretization error" beside it).
    {"Vbar of 1e-30", "<Vbar>1e-30</Vbar>\n", nullptr, 4, true, "no solute diffuses that fast", 0, 0, false,
     OneAmountNotKeptBox},
    {"Vbar of 1e-30 on one thread", "<Vbar>1e-30</Vbar>\n<NumberComputationThreads>1</NumberComputationThreads>\n",
     nullptr, 4, true, "no solute diffuses that fast", 0, 0, false, OneAmountNotKeptBox},
    {"confidence level not a number", "<RegularizationPvalue>nan</RegularizationPvalue>\n", nullptr, 2, false,
     "rejected: RegularizationPvalue (nan) must be at least 0"},
    {"infinite confidence level", "<RegularizationPvalue>inf</RegularizationPvalue>\n", nullptr, 2, false,
     "rejected: RegularizationPvalue (inf) must be at least 0"},
    {"confidence level of -1e38", "<RegularizationPvalue>-1e38</RegularizationPvalue>\n", nullptr, 2, false,
     "rejected: RegularizationPvalue (-1e+38) must be at least 0"},
    {"chi-square ratio above 100", "<RegularizationPvalue>150</RegularizationPvalue>\n", nullptr, 2, false,
     "rejected: RegularizationPvalue (150) must be at most 100"},
    {"meniscus beyond the bottom", "<Bottom>5.9</Bottom>\n", nullptr, 2, false,
     "rejected: Meniscus (6.01) must be below Bottom (5.9)"},
    {"meniscus limits crossed", "<MeniscusLowerLimit>6.1</MeniscusLowerLimit>\n<MeniscusUpperLimit>6.0</MeniscusUpperLimit>\n",
     nullptr, 2, false, "rejected: MeniscusLowerLimit (6.1) must not be above MeniscusUpperLimit (6)"},
    {"infinite fit limit", "", [](const fs::path& d) { EditParameters(d, "<RightFitLimit>7.1<", "<RightFitLimit>inf<"); },
     2, false, "rejected: RightFitLimit (inf) must be at least 0"},
    {"spike threshold not a number", "<DataSpikeThreshold>nan</DataSpikeThreshold>\n", nullptr, 2, false,
     "rejected: DataSpikeThreshold (nan) must be above 0"},
    {"viscosity of 1e30 poise", "<BufferViscosity>1e30</BufferViscosity>\n", nullptr, 2, false,
     "rejected: BufferViscosity (1e+30) must be at most 100"},
    {"s beyond any molar mass", "<Smax>1e30</Smax>\n", nullptr, 2, false,
     "rejected: Smax (1e+30 S) gives no finite molar mass"},
  };
}

// What the run meets in its model, flag file, times and speed steps.
std::vector<Case> RunStateCases() {
  return {
    // A model the run does not know once ran, wrote a set and ended with 4.
    {"unknown model", "",
     [](const fs::path& d) { EditParameters(d, "<Model>cofs<", "<Model>COFS<"); }, 2, false,
     "rejected: Model (\"COFS\") must be cofs or lsgofs"},
    {"flag names a scan", "",
     [](const fs::path& d) {
       std::string p = ReadAll(d / "params.xml");
       p.replace(p.find("out/done.flag"), 13, "data/00003.RA1");
       WriteAll(d / "params.xml", p);
     },
     2, false, "rejected: AllDoneFlagFile names the input data/00003.RA1"},
    {"rotor at rest", "",
     [](const fs::path& d) {
       ForEachScan(d, [](const std::string& s) { return WithHeaderField(s, 3, "0"); });
     },
     3, true, "scan data/00001.RA1 was taken at rotor speed 0"},
    {"negative times", "",
     [](const fs::path& d) {
       ForEachScan(d, [](const std::string& s) { return WithHeaderField(s, 4, "-600"); });
     },
     3, true, "scan data/00001.RA1 has a negative time"},
    {"endless scan range", "<LastScan>2147483647</LastScan>\n", nullptr, 3, true,
     "scan range not usable"},
    // A flag file that cannot be written fails the run like any result file.
    {"flag file in a folder that does not exist", "",
     [](const fs::path& d) { EditParameters(d, "out/done.flag", "nodir/alldone.flag"); },
     5, false, "no flag file written: could not write \"nodir/alldone.flag\""},
    {"flag file without a name", "",
     [](const fs::path& d) { EditParameters(d, "out/done.flag", ""); },
     5, false, "no flag file written: could not write \"\""},
    // Speed steps that contradict the scans (all at 50000 rpm, the second
    // step after the last scan; the first ramp overlaps the second step):
    // refused, never repaired beside the scans.
    {"speed steps that do not fit the scans", "",
     [](const fs::path& d) {
       WriteAll(d / "data" / "speedsteps.txt", "0 3000 200\n5 10000 200\n100000 50000 200\n");
     },
     3, true, "the speed-steps file data/speedsteps.txt does not fit the scans"},
    // The best meniscus (6.02 cm) lies below the limits: the Simplex fit of
    // meniscus and f/f0 ends at the lower limit.
    {"meniscus optimum below its limits", "<AutoFit>TRUE</AutoFit>\n",
     [](const fs::path& d) {
       EditParameters(d, "<MeniscusFitted>FALSE", "<MeniscusFitted>TRUE");
       EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE");
       EditParameters(d, "<Meniscus>6.01</Meniscus>",
                      "<Meniscus>6.035</Meniscus>\n<MeniscusLowerLimit>6.03</MeniscusLowerLimit>\n"
                      "<MeniscusUpperLimit>6.04</MeniscusUpperLimit>");
     },
     0, true, "Fit: done"},
  };
}

TEST_F(UnattendedProcess, EveryCaseEndsWithItsStatusAndOnlyWholeFilesInItsFolder) {
  std::vector<Case> cases;
  for (const std::vector<Case>& part :
       {FileAndFolderCases(), FitEndCases(), ProgramFolderAndValueCases(), RunStateCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  RunTable(cases);
  {
    // The Simplex starts from a clock-seeded scatter: the meniscus lies
    // within its limits, at or near the lower one.
    const std::string xml = ReadAll(root_ / "meniscus optimum below its limits" / "out" / "ResultParameters.xml");
    const std::size_t at = xml.find("<Meniscus>");
    ASSERT_NE(at, std::string::npos) << xml;
    const double meniscus = std::atof(xml.c_str() + at + 10);
    EXPECT_GE(meniscus, 6.03 - 1e-6) << xml;
    EXPECT_LE(meniscus, 6.04 + 1e-6) << xml;
  }
  // The earlier run's files are never vouched for, and never replaced by cut ones.
  EXPECT_EQ(ReadAll(root_ / "file-size limit over an earlier set" / "out" / "dfr.dat"),
            "earlier dfr.dat\n");
  // Pipes at the names the run writes stay pipes, the log is said elsewhere.
  const fs::path piped = root_ / "FIFOs where a fit writes";
  for (const fs::path& p : {piped / "data" / "~tmppars.RA1", piped / "out" / "automation.log",
                            piped / "out" / "ScanRms.dat", fs::path(piped.string() + ".home") / "mlparams.txt"})
    EXPECT_TRUE(fs::is_fifo(p)) << p;
  const std::string pipedLog = ReadAll(root_ / "FIFOs where a fit writes.stderr");
  for (const char* said : {"could not open out/automation.log", "could not open", "~tmppars.RA1",
                           "mlparams.txt", "Fit: done"})
    EXPECT_NE(pipedLog.find(said), std::string::npos) << said << "\n" << pipedLog;
  EXPECT_TRUE(fs::exists(root_ / "plain" / "out" / "ScanRms.dat"));
}

// Whatever stands at the names a run writes, no input of the run is ever
// written: a link at the log's name is replaced like one at a result's.
// Grids no analysis can use, or too large for the computer, refuse the
// parameter file before anything is written; nothing is ever written beside
// the scans that a later run would read as the user's.
TEST_F(UnattendedProcess, InputsStayUntouchedAndUnusableGridsAreRefusedFirst) {
  std::vector<Case> cases = {
      {"plain", "", nullptr, 0, true},
      // Links at the log's name to each input of the run: the log replaces
      // the link and never writes through it (the inputs are compared below).
      {"log linked to the parameter file", "",
       [](const fs::path& d) { LinkLog(d, d / "params.xml", false); }, 0, true, "", 0, 0, true, LogIsItsOwnFile},
      {"log hard-linked to the parameter file", "",
       [](const fs::path& d) { LinkLog(d, d / "params.xml", true); }, 0, true, "", 0, 0, true, LogIsItsOwnFile},
      {"log linked to a scan", "",
       [](const fs::path& d) { LinkLog(d, d / "data" / "00003.RA1", false); }, 0, true, "", 0, 0, true,
       LogIsItsOwnFile},
      {"log hard-linked to a scan", "",
       [](const fs::path& d) { LinkLog(d, d / "data" / "00003.RA1", true); }, 0, true, "", 0, 0, true,
       LogIsItsOwnFile},
      {"log linked to the speed steps", "",
       [](const fs::path& d) {
         WriteAll(d / "data" / "speedsteps.txt", "0\t50000\t200\n");
         LinkLog(d, d / "data" / "speedsteps.txt", false);
       },
       0, true, "", 0, 0, false, LogIsItsOwnFile},
      {"log hard-linked to the grid file", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) {
         WriteAll(d / "data" / "sdist.RA1", GridText(kResolution, 0.5, 12));
         LinkLog(d, d / "data" / "sdist.RA1", true);
       },
       0, true, "", 0, 0, false, LogIsItsOwnFile},
      {"log linked to a program-folder file", "",
       [](const fs::path& d) {
         WriteAll(Home(d) / "tarnel.ini", "/the/last/folder/\n");
         fs::create_directories(d / "out");
         fs::create_symlink(Home(d) / "tarnel.ini", d / "out" / "automation.log");
       },
       0, true, "", 0, 0, true,
       [](const fs::path& d) {
         LogIsItsOwnFile(d);
         EXPECT_EQ(ReadAll(Home(d) / "tarnel.ini"), "/the/last/folder/\n");
       }},
      // Headers with w2t 0: a low-speed phase before full acceleration? Nobody
      // can say, so nothing is written beside the scans (a speedsteps.txt
      // there would refuse every later run), a user's own file included.
      {"low-speed phase without speed steps", "",
       [](const fs::path& d) {
         ForEachScan(d, [](const std::string& s) { return WithHeaderField(s, 5, "0"); });
       },
       4, true, "no speedsteps.txt is written without a person"},
      {"low-speed phase beside the user's speed steps", "",
       [](const fs::path& d) {
         ForEachScan(d, [](const std::string& s) { return WithHeaderField(s, 5, "0"); });
         WriteAll(d / "data" / "speedsteps.txt", "0\t50000\t200\n");
       },
       4, true, "no speedsteps.txt is written without a person"},
      // Grid files no distribution can be computed on: refused like equal s
      // limits, before anything is written.
      {"grid file of one value repeated", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", Repeated("5\n", 50)); }, 2, false,
       "rejected: GridfromFile: the grid data/sdist.RA1 cannot be used: value 2 (5) is not above value 1 (5)"},
      {"grid file of zeros", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", Repeated("0\n", 100)); }, 2, false,
       "value 2 (0) is not above value 1 (0)"},
      {"grid file of one value", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", "5\n"); }, 2, false,
       "it holds 1 s-value, a grid needs at least two"},
      {"descending grid file", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", GridText(kResolution, 12, 0.5)); }, 2, false,
       "the s-values must increase"},
      {"grid file beyond any molar mass", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", "1\n2\n1e30\n"); }, 2, false,
       "value 3 (1e+30 S) gives no finite molar mass"},
      {"FIFO at the grid file read", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "data" / "sdist.RA1").c_str(), 0644), 0); }, 2, false,
       "cannot read the grid data/sdist.RA1: data/sdist.RA1 is not a regular file"},
      {"empty grid file", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", ""); }, 2, false,
       "cannot read the grid data/sdist.RA1: it holds no number"},
      {"folder at the grid file read", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { fs::create_directories(d / "data" / "sdist.RA1"); }, 2, false,
       "data/sdist.RA1 is not a regular file"},
      {"grid file of increasing values", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", GridText(kResolution, 0.5, 12)); }, 0, true},
      // A run that runs by itself without its analysis is refused before the
      // output folder is made.
      {"no model", "", [](const fs::path& d) { EditParameters(d, "<Model>cofs</Model>\n", ""); }, 2, false,
       "rejected: element Model is missing (AutoRun needs a model)", 0, 0, false, NoOutputFolder},
      {"empty model", "", [](const fs::path& d) { EditParameters(d, "<Model>cofs</Model>", "<Model></Model>"); }, 2,
       false, "rejected: Model (\"\") must be cofs or lsgofs (AutoRun needs a model)", 0, 0, false, NoOutputFolder},
      {"model without a value", "", [](const fs::path& d) { EditParameters(d, "<Model>cofs</Model>", "<Model/>"); },
       2, false, "rejected: element Model cannot be read", 0, 0, false, NoOutputFolder},
      // Sizes whose work storage no computer here has: refused with the
      // figures before anything is allocated.
      {"resolution beyond any computer", "<Resolution>1000000</Resolution>\n", nullptr, 2, false,
       "rejected: Resolution: 1000000 grid points need 104004"},
      {"resolution beyond a 3 GB limit", "<Resolution>20000</Resolution>\n", nullptr, 2, false,
       "GB of work storage over 8 scans, more than the", 3ull << 30},
      {"grid file beyond a 3 GB limit", "<GridfromFile>TRUE</GridfromFile>\n",
       [](const fs::path& d) { WriteAll(d / "data" / "sdist.RA1", GridText(20000, 0.5, 12)); }, 2, false,
       "rejected: GridfromFile: 20000 grid points need", 3ull << 30},
      // Names as long as the folder takes are written; a result kept
      // read-only stays so when it is rewritten.
      {"flag file of a 251-byte name", "",
       [](const fs::path& d) { EditParameters(d, "out/done.flag", "out/" + kLongFlagName); }, 0, false, "", 0, 0,
       true,
       [](const fs::path& d) {
         EXPECT_EQ(ReadAll(d / "out" / kLongFlagName), "job 7");
         EXPECT_EQ(ReadAll(d / "out" / "ResultParameters.xml").find("<Failure>"), std::string::npos);
       }},
      {"results kept read-only", "",
       [](const fs::path& d) {
         fs::create_directories(d / "out");
         WriteAll(d / "out" / "distribution.dat", "earlier\n");
         fs::permissions(d / "out" / "distribution.dat", fs::perms::owner_read);
       },
       0, true, "", 0, 0, true,
       [](const fs::path& d) {
         EXPECT_EQ(fs::status(d / "out" / "distribution.dat").permissions(), fs::perms::owner_read);
       }},
      // What the result file encodes is read back decoded: a text and a path
      // with & and < keep their characters across a reuse of the file.
      {"entities in the parameter file", "",
       [](const fs::path& d) {
         fs::create_directories(d / "out");
         EditParameters(d, "<PassThrough>table<", "<PassThrough>a &amp; b &lt;c&gt; &amp;amp;<");
         EditParameters(d, "<OutputResultsDirectory>out<", "<OutputResultsDirectory>out &amp; &lt;more&gt;<");
       },
       0, true, "", 0, 0, false,
       [](const fs::path& d) {
         EXPECT_EQ(ReadAll(d / "out & <more>" / "distribution.dat"),
                   ReadAll(d.parent_path() / "plain" / "out" / "distribution.dat"));
         const std::string xml = ReadAll(d / "out & <more>" / "ResultParameters.xml");
         EXPECT_NE(xml.find("<PassThrough>a &amp; b &lt;c&gt; &amp;amp;</PassThrough>"), std::string::npos) << xml;
         EXPECT_NE(xml.find("<CofsDataPath>out &amp; &lt;more&gt;/distribution.dat</CofsDataPath>"), std::string::npos)
             << xml;
       }},
      // ls-g*(s) has no f/f0: the summary says what was done, not what was asked.
      {"ls-g*(s) with the f/f0 switch on", "",
       [](const fs::path& d) {
         EditParameters(d, "<Model>cofs<", "<Model>lsgofs<");
         EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE");
       },
       0, true, "Run: done", 0, 0, false,
       [](const fs::path& d) {
         const std::string xml = ReadAll(d / "out" / "ResultParameters.xml");
         EXPECT_NE(xml.find("<Model>lsgofs</Model>"), std::string::npos) << xml;
         EXPECT_NE(xml.find("<FrictionalRatioFitted>FALSE</FrictionalRatioFitted>"), std::string::npos) << xml;
       }},
      // A speed no rotor reaches, on a step after the last scan: refused by
      // the loader like any file that does not fit.
      {"speed steps at 1e38 rpm", "",
       [](const fs::path& d) { WriteAll(d / "data" / "speedsteps.txt", "0\t50000\t200\n100000\t1e38\t200\n"); }, 3,
       true, "bad speedstep data in data/speedsteps.txt"},
  };
  RunTable(cases);
}


}  // namespace
