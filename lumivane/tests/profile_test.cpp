// Error profiles: the scale conversions, the built-in file, reading,
// writing and refusing profile files, and the profile folder.
#include "test_helpers.h"

#include "ErrorProfile.h"

#include <boost/filesystem.hpp>

#include <algorithm>

namespace fs = boost::filesystem;

TEST(ProfileScales, Conversions)
{
    struct Rgb {
        double p;
        int code;
    };
    for (Rgb c : {Rgb{0, 256}, {100, 767}, {150, 1021}, {200, 1023}, {-5, 230}, {105, 793}, {-50, 0}, {-60, 0}})
        EXPECT_EQ(rgbPercentToCode(c.p), c.code) << c.p;
    struct Code {
        double p;
        int code;
    };
    for (Code c : {Code{-1, 14}, {103, 242}, {-10, 0}, {0, 16}, {100, 235}, {200, 255}})
        EXPECT_EQ(lumaPercentToCode(c.p), c.code) << c.p;
    for (Code c : {Code{-5, 5}, {105, 251}, {0, 16}, {100, 240}})
        EXPECT_EQ(chromaPercentToCode(c.p), c.code) << c.p;
    struct Db {
        double d;
        int amp;
    };
    for (Db c : {Db{-12, 8230}, {-40, 327}, {-89, 1}, {0, 32767}})
        EXPECT_EQ(dbfsToAmplitude(c.d), c.amp) << c.d;

    EXPECT_NEAR(rgbCodeToPercent(230), -5.098f, 0.001);
    EXPECT_NEAR(rgbCodeToPercent(935), 132.94f, 0.005);
    EXPECT_NEAR(lumaCodeToPercent(254), 108.68f, 0.005);
    EXPECT_NEAR(lumaCodeToPercent(13), -1.37f, 0.005);
    EXPECT_FLOAT_EQ(amplitudeToDbfs(0), -96.0f);
    EXPECT_EQ(std::lround(amplitudeToDbfs(1)), -90);
    EXPECT_NEAR(amplitudeToDbfs(-8230), -12.0f, 0.01);
}

TEST(ProfileScales, DialogConverters)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    PercentLimits rgb = ErrorProfile::getRgbAsPercent(p);
    EXPECT_EQ(rgb.lower, -5);
    EXPECT_EQ(rgb.upper, 105);
    EXPECT_EQ(rgb.area, 1);
    EXPECT_EQ(rgb.durationMs, 250);
    EXPECT_EQ(rgb.sensitivity, 80);
    DbLimits silence = ErrorProfile::getAudioSilenceAsDb(p);
    EXPECT_EQ(silence.level, -40);
    EXPECT_EQ(silence.durationMs, 3000);
    EXPECT_EQ(silence.sensitivity, 100);
    ErrorProfile::setLumaFromPercent(p, -2, 104, 5, 500, 60);
    EXPECT_EQ(p.luma.underLevel, lumaPercentToCode(-2));
    EXPECT_EQ(p.luma.overLevel, lumaPercentToCode(104));
    EXPECT_FLOAT_EQ(p.luma.areaFraction, 0.05f);
    EXPECT_FLOAT_EQ(p.luma.minimumDuration, 0.5f);
    PercentLimits luma = ErrorProfile::getLumaAsPercent(p);
    EXPECT_EQ(luma.lower, -2);
    EXPECT_EQ(luma.upper, 104);
}

class Profiles : public lvtest::Sandbox {
protected:
    std::string path(const std::string& name) { return profileDir() + "/" + name + ".ini"; }
    void writeProfile(const std::string& name, const std::string& text)
    {
        fs::create_directories(profileDir());
        lvtest::writeFile(path(name), text);
    }
    // The listed names in byte order.
    std::vector<std::string> listed(std::vector<ProfileFileProblem>* problems = nullptr)
    {
        std::vector<std::string> names = ErrorProfile::getProfileList(problems);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Profiles, BuiltInFileIsWrittenExactlyAndReadsBack)
{
    ErrorProfile::createProfileDirectory();
    ErrorProfile::saveProfile(ErrorProfile::makeBuiltIn());
    const std::string expected =
        "[Profile]\r\n"
        "description = \"Built-in profile following EBU-R103 recommendations\"\r\n"
        "\r\n"
        "[RGB]\r\nenabled = true\r\nunder_level = -5\r\nover_level = 105\r\narea_percentage = 1.00\r\n"
        "minimum_duration = 0.250\r\nsensitivity = 80.00\r\n\r\n"
        "[Luma]\r\nenabled = true\r\nunder_level = -1\r\nover_level = 103\r\narea_percentage = 0.00\r\n"
        "minimum_duration = 0.250\r\nsensitivity = 80.00\r\n\r\n"
        "[Chroma]\r\nenabled = true\r\nunder_level = -5\r\nover_level = 105\r\narea_percentage = 0.00\r\n"
        "minimum_duration = 0.250\r\nsensitivity = 80.00\r\n\r\n"
        "[AudioLevel]\r\nenabled = true\r\nover_level = -12\r\nminimum_duration = 0.250\r\nsensitivity = 80.00\r\n\r\n"
        "[AudioSilence]\r\nenabled = false\r\nsilence_level = -40\r\nminimum_duration = 3.000\r\n"
        "sensitivity = 100.00\r\n\r\n"
        "[VideoSignal]\r\nsignal_loss_enabled = true\r\nmode_change_enabled = true\r\n";
    EXPECT_EQ(lvtest::readFile(path("EBU-R103")), expected);

    ErrorProfile read; // all zero
    ASSERT_TRUE(ErrorProfile::loadBuiltInFile(read));
    EXPECT_EQ(read, ErrorProfile::makeBuiltIn());
    EXPECT_EQ(read.rgb.underLevel, 230);
    EXPECT_EQ(read.rgb.overLevel, 793);
    EXPECT_EQ(read.luma.underLevel, 14);
    EXPECT_EQ(read.luma.overLevel, 242);
    EXPECT_EQ(read.chroma.underLevel, 5);
    EXPECT_EQ(read.chroma.overLevel, 251);
    EXPECT_EQ(read.audioLevel.level, 8230);
    EXPECT_EQ(read.audioSilence.level, 327);
}

TEST_F(Profiles, EditedProfileRoundTripsWithQuotesAndLowAudio)
{
    ErrorProfile::createProfileDirectory();
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.name = "Studio A";
    p.description = "say \"hi\" = twice";
    ErrorProfile::setRgbFromPercent(p, -10, 110, 3, 400, 90);
    p.audioSilence = {true, dbfsToAmplitude(-89), 2.5f, 0.5f};
    p.modeChangeEnabled = false;
    ErrorProfile::saveProfile(p);
    ErrorProfile q;
    ASSERT_TRUE(ErrorProfile::loadProfile("Studio A", q));
    EXPECT_EQ(q.description, p.description);
    EXPECT_EQ(q.rgb, p.rgb);
    EXPECT_EQ(q.audioSilence.level, dbfsToAmplitude(-90)); // -89 dBFS is amplitude 1, written as -90
    EXPECT_FALSE(q.modeChangeEnabled);
    EXPECT_EQ(q.name, "Studio A");
}

TEST_F(Profiles, PartialFileTakesBuiltInValuesForMissingOptions)
{
    writeProfile("Partial", "[Profile]\r\ndescription = \"Only RGB off\"\r\n\r\n[RGB]\r\nenabled = false\r\n");
    ErrorProfile p;
    ASSERT_TRUE(ErrorProfile::loadProfile("Partial", p));
    ErrorProfile expected = ErrorProfile::makeBuiltIn();
    expected.rgb.enabled = false;
    expected.name = "Partial";
    expected.description = "Only RGB off";
    EXPECT_EQ(p, expected);
}

TEST_F(Profiles, BadFilesDoNotLoadLeaveTheRecordAndAreNotListed)
{
    struct Case {
        const char* name;
        const char* text;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"Unknown", "[RGB]\nenabled = true\ncolour = 3\n", "unrecognised"},
        {"BadBool", "[RGB]\nenabled = maybe\n", "ErrorProfile::loadProfile("},
        {"BadNumber", "[Luma]\nover_level = high\n", "ErrorProfile::loadProfile("},
        {"Twice", "[RGB]\nenabled = true\nenabled = false\n", "std::exception"},
    };
    ErrorProfile::createProfileDirectory();
    ErrorProfile::saveProfile(ErrorProfile::makeBuiltIn());
    for (const Case& c : cases) {
        writeProfile(c.name, c.text);
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        p.name = "Mine";
        p.luma.overLevel = 200;
        ErrorProfile before = p;
        EXPECT_FALSE(ErrorProfile::loadProfile(c.name, p)) << c.name;
        EXPECT_EQ(p, before) << c.name; // name and description too
        EXPECT_TRUE(sawDebug(c.diagnostic)) << c.name;
    }
    writeProfile("Yes", "[RGB]\nenabled = yes\n"); // another boolean form the parser takes
    auto names = ErrorProfile::getProfileList();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EBU-R103", "Yes"}));
}

TEST_F(Profiles, ValuesTheDialogWouldRefuseDoNotLoad)
{
    const std::string number = "Value must be a number and within range";
    struct Case {
        const char* name;
        const char* text;
        std::string reason;
    };
    const Case cases[] = {
        {"Inf", "[AudioSilence]\nsilence_level = inf\n", "option 'AudioSilence.silence_level': " + number},
        {"NaN", "[AudioLevel]\nover_level = nan\n", "option 'AudioLevel.over_level': " + number},
        {"Huge", "[RGB]\nover_level = 3.4e38\n", "option 'RGB.over_level': " + number},
        {"Digits", "[Luma]\nover_level = 99999999999999999999\n", "option 'Luma.over_level': " + number},
        {"Long", "[RGB]\nminimum_duration = 100000\n",
         "option 'RGB.minimum_duration': 100000000 outside permitted range [0 .. 30000]"},
        {"Low", "[Chroma]\nunder_level = -8\n", "option 'Chroma.under_level': -8 outside permitted range [-7 .. 107]"},
        // Areas and durations are unsigned in the dialog: a minus sign, even
        // on zero, or more milliseconds than 32 bits hold, is no number there.
        {"NegativeArea", "[RGB]\narea_percentage = -1\n", "option 'RGB.area_percentage': " + number},
        {"MinusZero", "[Luma]\nminimum_duration = -0\n", "option 'Luma.minimum_duration': " + number},
        {"NegativeDuration", "[AudioSilence]\nminimum_duration = -0.001\n",
         "option 'AudioSilence.minimum_duration': " + number},
        {"PastUnsigned", "[Chroma]\nminimum_duration = 5000000\n", "option 'Chroma.minimum_duration': " + number},
        {"Loud", "[AudioLevel]\nover_level = 3\n",
         "option 'AudioLevel.over_level': 3 outside permitted range [-96 .. 0]"},
        {"Share", "[Luma]\nsensitivity = 100.5\n", "option 'Luma.sensitivity': " + number},
        {"Fine", "[RGB]\nsensitivity = 80.007\n", "option 'RGB.sensitivity': " + number},
        {"Half", "[RGB]\nunder_level = 5.5\n", "option 'RGB.under_level': " + number},
        {"Crossed", "[RGB]\nunder_level = 110\nover_level = 100\n",
         "section 'RGB': Under level 110 is above over level 100"},
        {"Above", "[Luma]\nunder_level = 104\n", "section 'Luma': Under level 104 is above over level 103"},
    };
    for (const Case& c : cases) {
        writeProfile(c.name, c.text);
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        EXPECT_FALSE(ErrorProfile::loadProfile(c.name, p)) << c.name;
        EXPECT_EQ(p, ErrorProfile::makeBuiltIn()) << c.name;
        EXPECT_TRUE(sawDebug("ErrorProfile::loadProfile(" + path(c.name) + ") " + c.reason)) << c.name;
    }
}

// A file cut short loses its last line break: what comes before the cut
// would read as a whole profile, with its last value cut too.
TEST_F(Profiles, AFileCutShortDoesNotLoad)
{
    const std::string whole = ErrorProfile::fileText(ErrorProfile::makeBuiltIn());
    const std::string sensitivity = "sensitivity = 80.00\r\n";
    const std::size_t inValue = whole.find(sensitivity) + sensitivity.size() - 5; // "8"
    const std::size_t inFlag = whole.size() - 4;                                  // "tr"
    for (std::size_t cut : {inValue, inFlag, whole.size() - 1}) {
        const std::string name = "Cut" + std::to_string(cut);
        writeProfile(name, whole.substr(0, cut));
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        p.rgb.enabled = false;
        const ErrorProfile before = p;
        EXPECT_FALSE(ErrorProfile::loadProfile(name, p)) << cut;
        EXPECT_EQ(p, before) << cut;
        EXPECT_TRUE(
            sawDebug("ErrorProfile::loadProfile(" + path(name) + ") the file ends inside a line: it was cut short"))
            << cut;
    }
    // Whole files load, with Unix line ends too, and an empty one gives the
    // built-in values.
    for (const std::string& text : {whole, std::string("[RGB]\nenabled = false\n"), std::string()}) {
        writeProfile("Whole", text);
        ErrorProfile p;
        EXPECT_TRUE(ErrorProfile::loadProfile("Whole", p)) << text;
    }
}

TEST_F(Profiles, WhatLoadsIsWrittenBackUnchanged)
{
    // Limits at the ends of every range, and the finest steps the file keeps.
    const std::string text =
        "[Profile]\r\ndescription = \"Edges\"\r\n\r\n"
        "[RGB]\r\nenabled = true\r\nunder_level = -50\r\nover_level = 150\r\narea_percentage = 33.33\r\n"
        "minimum_duration = 29.999\r\nsensitivity = 80.01\r\n\r\n"
        "[Luma]\r\nenabled = false\r\nunder_level = -7\r\nover_level = 109\r\narea_percentage = 100.00\r\n"
        "minimum_duration = 0.001\r\nsensitivity = 0.00\r\n\r\n"
        "[Chroma]\r\nenabled = true\r\nunder_level = 3\r\nover_level = 107\r\narea_percentage = 0.01\r\n"
        "minimum_duration = 30.000\r\nsensitivity = 100.00\r\n\r\n"
        "[AudioLevel]\r\nenabled = true\r\nover_level = -80\r\nminimum_duration = 0.000\r\nsensitivity = 99.99\r\n\r\n"
        "[AudioSilence]\r\nenabled = true\r\nsilence_level = -96\r\nminimum_duration = 3.000\r\n"
        "sensitivity = 100.00\r\n\r\n"
        "[VideoSignal]\r\nsignal_loss_enabled = false\r\nmode_change_enabled = true\r\n";
    writeProfile("Edges", text);
    ErrorProfile p;
    ASSERT_TRUE(ErrorProfile::loadProfile("Edges", p));
    EXPECT_EQ(ErrorProfile::fileText(p), text);

    // Every whole dBFS value reads back as the amplitude it gave.
    for (int db = kAudioDbRange.min; db <= kAudioDbRange.max; ++db)
        EXPECT_EQ(dbfsToAmplitude(amplitudeToWholeDbfs(dbfsToAmplitude(db))), dbfsToAmplitude(db)) << db;
}

// Values and keys that look like the option parser's message placeholders
// once made its error text loop for ever: the listing hung at full CPU.
TEST_F(Profiles, PlaceholderTextInAFileIsRefusedQuickly)
{
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"Value", "[RGB]\nunder_level = %value%\n", "the value of option 'RGB.under_level' is invalid"},
        {"Flag", "[Luma]\nenabled = %value%\n", "the value of option 'Luma.enabled' is invalid"},
        {"Key", "[RGB]\n%canonical_option% = 1\n", "unrecognised option 'RGB.%canonical_option%'"},
        {"Token", "[Chroma]\n%original_token% = %original_token%\n", "unrecognised option"},
        {"Again", "[RGB]\nsensitivity = 1\nsensitivity = %option%%prefix%\n", "'RGB.sensitivity'"},
    };
    for (const Case& c : cases)
        writeProfile(c.name, c.text);

    // A listing that hangs is ended by the test watchdog, with its stack.
    EXPECT_EQ(ErrorProfile::getProfileList(), std::vector<std::string>{"EBU-R103"});
    for (const Case& c : cases)
        EXPECT_TRUE(sawDebug("ErrorProfile::loadProfile(" + path(c.name) + ") ")) << c.name;
    for (const Case& c : cases)
        EXPECT_TRUE(sawDebug(c.reason)) << c.name;
}

TEST_F(Profiles, ListingCreatesTheBuiltInAndFindsCapitalExtensions)
{
    auto names = ErrorProfile::getProfileList(); // no folder yet
    EXPECT_EQ(names, std::vector<std::string>{"EBU-R103"});
    EXPECT_TRUE(fs::exists(path("EBU-R103")));
    lvtest::writeFile(profileDir() + "/Loud.INI", "[AudioLevel]\nover_level = -6\n");
    lvtest::writeFile(profileDir() + "/notes.txt", "[RGB]\n");
    names = ErrorProfile::getProfileList();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EBU-R103", "Loud"}));

    ErrorProfile::deleteProfile("EBU-R103");
    ErrorProfile::deleteProfile("Loud"); // its file is Loud.INI
    ErrorProfile::deleteProfile("Never There");
    EXPECT_FALSE(fs::exists(profileDir() + "/Loud.INI"));
    EXPECT_EQ(ErrorProfile::getProfileList(), std::vector<std::string>{"EBU-R103"});
    EXPECT_TRUE(fs::exists(path("EBU-R103")));
}

TEST_F(Profiles, NamesThatLeaveTheFolderAreRefused)
{
    ErrorProfile::createProfileDirectory();
    lvtest::writeFile((root / "data" / "Vantrel Lumivane" / "outside.ini").string(), "[RGB]\nenabled = false\n");
    for (const char* name : {"../outside", "a/b", "a\\b", "..", ".hidden", "", "tab\tname"}) {
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        p.name = name;
        EXPECT_FALSE(ErrorProfile::isValidProfileName(name)) << name;
        EXPECT_FALSE(ErrorProfile::loadProfile(name, p)) << name;
        EXPECT_THROW(ErrorProfile::saveProfile(p), ErrorProfileFileException) << name;
        EXPECT_THROW(ErrorProfile::deleteProfile(name), ErrorProfileFileException) << name;
    }
    EXPECT_TRUE(fs::exists(root / "data" / "Vantrel Lumivane" / "outside.ini"));
    EXPECT_TRUE(ErrorProfile::isValidProfileName("EBU-R103"));
    EXPECT_TRUE(ErrorProfile::isValidProfileName("Studio A v1.2"));
}

TEST_F(Profiles, FolderAndWriteFailuresThrowWithTheirTexts)
{
    fs::create_directories(root / "data" / "Vantrel Lumivane");
    lvtest::writeFile(profileDir(), "a file where the folder belongs");
    try {
        ErrorProfile::createProfileDirectory();
        FAIL() << "no exception";
    } catch (const ErrorProfileFileException& e) {
        EXPECT_EQ(std::string(e.what()), profileDir() + " exists but is not a directory");
    }
    try {
        ErrorProfile::saveProfile(ErrorProfile::makeBuiltIn());
        FAIL() << "no exception";
    } catch (const ErrorProfileFileException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not open " + path("EBU-R103") + " for writing: ", 0), 0u);
    }
    EXPECT_TRUE(ErrorProfile::getProfileList().empty());
}

// A save that fails part way (here: the disk fills up) leaves the file that
// was there whole, and nothing beside it.
TEST_F(Profiles, AFailedSaveLeavesTheEarlierFileWhole)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.name = "Studio";
    ErrorProfile::createProfileDirectory();
    ErrorProfile::saveProfile(p);
    const std::string before = lvtest::readFile(path("Studio"));
    p.description = "changed";
    try {
        lvtest::FileSizeLimit full(100);
        ErrorProfile::saveProfile(p);
        ADD_FAILURE() << "no exception";
    } catch (const ErrorProfileFileException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error writing profile " + path("Studio") + " : ", 0), 0u) << e.what();
    }
    EXPECT_EQ(lvtest::readFile(path("Studio")), before);
    int entries = 0;
    for (fs::directory_iterator it(profileDir()), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 1);

    ErrorProfile::saveProfile(p); // with room it is replaced whole
    EXPECT_EQ(lvtest::readFile(path("Studio")), ErrorProfile::fileText(p));
}

// Files that do not load are named with their reason and stay on disk; a
// damaged built-in file is moved aside before a fresh one is written.
TEST_F(Profiles, DamagedFilesAreToldAndKeptOnDisk)
{
    writeProfile("Good", "[RGB]\nenabled = false\n");
    writeProfile("Bad", "[RGB]\nenabled = maybe\n");
    std::vector<ProfileFileProblem> problems;
    EXPECT_EQ(listed(&problems), (std::vector<std::string>{"Good"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, "Bad.ini");
    EXPECT_EQ(problems[0].reason, "the value of option 'RGB.enabled' is invalid");
    EXPECT_EQ(problems[0].keptAs, "");
    EXPECT_EQ(lvtest::readFile(path("Bad")), "[RGB]\nenabled = maybe\n");

    fs::remove(path("Good"));
    fs::remove(path("Bad"));
    writeProfile("EBU-R103", "[RGB]\nunknown = 1\n");
    problems.clear();
    EXPECT_EQ(ErrorProfile::getProfileList(&problems), std::vector<std::string>{"EBU-R103"});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, "EBU-R103.ini");
    EXPECT_EQ(problems[0].reason, "unrecognised option 'RGB.unknown'");
    EXPECT_EQ(problems[0].keptAs, "EBU-R103.ini.damaged");
    EXPECT_EQ(lvtest::readFile(profileDir() + "/EBU-R103.ini.damaged"), "[RGB]\nunknown = 1\n");
    EXPECT_EQ(lvtest::readFile(path("EBU-R103")), ErrorProfile::fileText(ErrorProfile::makeBuiltIn()));
}

// A new profile never takes a name a profile file already has, loadable or
// not, in any letter case; an edited profile is saved to the file it came
// from, whatever the case of its extension.
TEST_F(Profiles, NamesOfFilesOnDiskAreTaken)
{
    writeProfile("Bad", "[RGB]\nenabled = maybe\n");
    lvtest::writeFile(profileDir() + "/Caps.INI", "[RGB]\nenabled = false\n");
    for (const char* name : {"Bad", "bad", "CAPS", "Caps"}) {
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        p.name = name;
        try {
            ErrorProfile::addProfile(p);
            ADD_FAILURE() << name << ": no exception";
        } catch (const ErrorProfileFileException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Profile ") + name + " already exists");
        }
    }
    EXPECT_EQ(lvtest::readFile(path("Bad")), "[RGB]\nenabled = maybe\n");
    EXPECT_EQ(lvtest::readFile(profileDir() + "/Caps.INI"), "[RGB]\nenabled = false\n");

    ErrorProfile caps;
    ASSERT_TRUE(ErrorProfile::loadProfile("Caps", caps));
    caps.description = "edited";
    ErrorProfile::saveProfile(caps);
    EXPECT_EQ(lvtest::readFile(profileDir() + "/Caps.INI"), ErrorProfile::fileText(caps));
    EXPECT_FALSE(fs::exists(path("Caps")));
    auto names = ErrorProfile::getProfileList();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Caps"), 1);

    ErrorProfile fresh = ErrorProfile::makeBuiltIn();
    fresh.name = "Fresh";
    ErrorProfile::addProfile(fresh);
    EXPECT_EQ(lvtest::readFile(path("Fresh")), ErrorProfile::fileText(fresh));
}

// Files whose names differ only in letter case name one profile: the list
// shows it once, any spelling loads, saves and deletes the same file (the
// first in byte order), and the other is named as left out, untouched until
// it is the only one.
TEST_F(Profiles, NamesInOtherLetterCaseAreOneProfile)
{
    struct Case {
        const char* first; // the file the name finds
        const char* second;
        const char* listed;
        const char* other; // a spelling of the name that neither file has
    };
    const Case cases[] = {
        {"Foo.ini", "foo.ini", "Foo", "fOO"},
        {"Foo.INI", "Foo.ini", "Foo", "FOO"},
        {"STUDIO.ini", "studio.INI", "STUDIO", "Studio"},
    };
    const std::string firstText = "[RGB]\nover_level = 101\n", secondText = "[RGB]\nover_level = 102\n";
    auto stem = [](const char* file) { return fs::path(file).stem().string(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        fs::remove_all(profileDir());
        fs::create_directories(profileDir());
        const std::string first = profileDir() + "/" + c.first, second = profileDir() + "/" + c.second;
        lvtest::writeFile(second, secondText); // the later name is made first
        lvtest::writeFile(first, firstText);

        std::vector<ProfileFileProblem> problems;
        EXPECT_EQ(listed(&problems), (std::vector<std::string>{c.listed}));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].file, c.second);
        EXPECT_EQ(problems[0].reason,
                  std::string("the profile ") + c.first + " has the same name in other letter case");
        EXPECT_EQ(ErrorProfile::profileFileName(c.other), c.first);

        for (const std::string& spelling : {std::string(c.listed), stem(c.second), std::string(c.other)}) {
            ErrorProfile p = ErrorProfile::makeBuiltIn();
            ASSERT_TRUE(ErrorProfile::loadProfile(spelling, p)) << spelling;
            EXPECT_EQ(p.name, c.listed) << spelling;
            EXPECT_EQ(ErrorProfile::getRgbAsPercent(p).upper, 101) << spelling;
        }
        ErrorProfile edited = ErrorProfile::makeBuiltIn();
        edited.name = c.other;
        edited.description = "edited";
        ErrorProfile::saveProfile(edited);
        EXPECT_EQ(lvtest::readFile(first), ErrorProfile::fileText(edited));
        EXPECT_EQ(lvtest::readFile(second), secondText);
        EXPECT_EQ(listed(), (std::vector<std::string>{c.listed}));

        ErrorProfile::deleteProfile(stem(c.second));
        EXPECT_FALSE(fs::exists(first));
        EXPECT_EQ(lvtest::readFile(second), secondText);
        problems.clear();
        EXPECT_EQ(listed(&problems), (std::vector<std::string>{stem(c.second)}));
        EXPECT_TRUE(problems.empty());
    }
}

// A profile file that cannot be read to its end is not a profile: a folder
// named like one, or a file the user may not read, is named with the
// system's reason and left out, never loaded as an empty file (which would
// give the built-in limits under its name).
TEST_F(Profiles, FilesThatCannotBeReadAreToldNotLoaded)
{
    writeProfile("Good", "[RGB]\nenabled = false\n");
    fs::create_directories(profileDir() + "/Folder.ini");
    std::vector<ProfileFileProblem> problems;
    EXPECT_EQ(listed(&problems), (std::vector<std::string>{"Good"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, "Folder.ini");
    EXPECT_EQ(problems[0].reason, "cannot be read: Is a directory");
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.name = "Kept";
    std::string reason;
    EXPECT_FALSE(ErrorProfile::loadProfile("Folder", p, &reason));
    EXPECT_EQ(reason, "cannot be read: Is a directory");
    EXPECT_EQ(p.name, "Kept");
}
