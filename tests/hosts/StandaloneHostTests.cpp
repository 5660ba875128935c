// Runs the built standalone app headless under xvfb-run against a JACK server on the dummy backend,
// closes it as a window manager would, and checks what it keeps in its settings file.

#include "HostProcess.h"

#include "processor/QuillwarpAudioProcessor.h"

#include <gtest/gtest.h>

#include "X11Windows.h"

#include <X11/Xutil.h>

#include <map>

namespace
{
const std::string app = std::string (QUILLWARP_ARTEFACTS_DIR) + "/Standalone/Quillwarp";
constexpr auto runSeconds = 3;

using ParameterValues = std::map<juce::String, double>;

// The parameter values that a state block holds, by ID, and its program index under "program".
ParameterValues valuesInStateBlock (const juce::MemoryBlock& block)
{
    ParameterValues values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        values["program"] = xml->getIntAttribute ("program", -1);
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    }
    return values;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// Whether the window's name is the app's.
bool isNamed (Display* display, Window window, const char* name)
{
    // JUCE writes the name as UTF-8, which XFetchName does not return; an ASCII name reads the same.
    XTextProperty windowName {};
    if (XGetWMName (display, window, &windowName) == 0 || windowName.value == nullptr)
        return false;

    const bool matches = std::string (reinterpret_cast<const char*> (windowName.value), windowName.nitems) == name;
    XFree (windowName.value);
    return matches;
}

// One run of the app in a fresh X server, from start to a clean close.
class StandaloneRun
{
public:
    StandaloneRun (const hosts::ScratchFolder& scratchIn, hosts::DummyJackServer& jackIn, const juce::File& home, int number)
        : scratch (scratchIn),
          jack (jackIn),
          displayFile (scratch / ("display-" + std::to_string (number)).c_str()),
          process (command(), environment (home), scratch / ("app-" + std::to_string (number) + ".log").c_str())
    {
    }

    bool waitForWindow()
    {
        const auto windowAppeared = [this]
        {
            if (displayName.isEmpty() && displayFile.existsAsFile())
                displayName = displayFile.loadFileAsString().trim();

            const auto findAppWindow = [this] (Display* display)
            {
                const auto isTheApp = [] (Display* d, Window w)
                { return isNamed (d, w, "Quillwarp"); };
                window = hosts::findWindow (display, DefaultRootWindow (display), isTheApp);
            };
            return withDisplay (findAppWindow) && window != 0;
        };
        return hosts::waitUntil (windowAppeared, std::chrono::seconds (30));
    }

    bool waitForJackPorts()
    {
        const auto portsAppeared = [this]
        { return jack.ports().contains ("Quillwarp:"); };
        return hosts::waitUntil (portsAppeared, std::chrono::seconds (30));
    }

    // What a window manager sends when the user presses the close button.
    void closeWindow()
    {
        const auto sendClose = [this] (Display* display)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
            XSync (display, False);
        };
        withDisplay (sendClose);
    }

    // The window's size, and how many of its pixels show each of the given 0xRRGGBB colours.
    struct WindowPicture
    {
        int width = 0, height = 0;
        std::map<unsigned long, int> counts;
    };

    WindowPicture takePicture (const std::vector<unsigned long>& colours) const
    {
        WindowPicture picture;
        const auto countColours = [&] (Display* display)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, window, &attributes) == 0)
                return;

            picture.width = attributes.width;
            picture.height = attributes.height;

            auto* image = XGetImage (display, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return;

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    // Xvfb's 24-bit visual holds a pixel as 0xRRGGBB.
                    const auto rgb = XGetPixel (image, x, y) & (image->red_mask | image->green_mask | image->blue_mask);
                    if (std::find (colours.begin(), colours.end(), rgb) != colours.end())
                        ++picture.counts[rgb];
                }

            XDestroyImage (image);
        };
        withDisplay (countColours);
        return picture;
    }

    int waitForExit() { return process.waitForExit (std::chrono::seconds (30)); }
    juce::String output() const { return process.output(); }

private:
    std::vector<std::string> command() const
    {
        // xvfb-run picks a free display; the app's shell tells the test which one it got. The server
        // lets any local client in (-ac), so the test reaches the window without xvfb-run's cookie.
        // JUCE only offers WM_DELETE_WINDOW when the server already knows that atom, as it does once
        // a window manager runs; xprop stands in for one, and -noreset keeps the atom after it leaves.
        const auto start = std::to_string (200 + getpid() % 500);
        return { "xvfb-run", "-a", "-n", start, "-s", "-ac -noreset -screen 0 1600x1000x24", "sh", "-c", "echo \"$DISPLAY\" > \"$0\" && xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_DELETE_WINDOW && exec \"$1\"", displayFile.getFullPathName().toStdString(), app };
    }

    std::vector<std::string> environment (const juce::File& home) const
    {
        auto env = jack.environment();
        env.push_back ("HOME=" + home.getFullPathName().toStdString());
        return env;
    }

    // Connects only for as long as it takes: Xlib ends the whole test process when a server that
    // it is connected to goes away, as this one does when the app quits.
    bool withDisplay (const std::function<void (Display*)>& use) const
    {
        if (displayName.isEmpty())
            return false;

        auto* display = XOpenDisplay (displayName.toRawUTF8());
        if (display == nullptr)
            return false;

        use (display);
        XCloseDisplay (display);
        return true;
    }

    const hosts::ScratchFolder& scratch;
    hosts::DummyJackServer& jack;
    juce::File displayFile;
    hosts::ChildProcess process;
    juce::String displayName;
    Window window = 0;
};
} // namespace

TEST (Standalone, RunsOnJackAndKeepsItsStateAcrossStarts)
{
    hosts::ScratchFolder scratch;
    hosts::DummyJackServer jack (scratch);
    ASSERT_TRUE (jack.isRunning()) << jack.log();

    const auto home = scratch / "home";
    const auto settingsFile = home.getChildFile (".config/Quillwarp.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());

    // A state that differs from the defaults everywhere it can, made by the processor itself; the
    // app must restore it at start and save it again when it closes.
    juce::MemoryBlock seeded;
    {
        QuillwarpAudioProcessor processor;
        processor.setCurrentProgram (5);
        for (const auto* id : { "input", "tempoSource", "mix" })
            if (auto* param = processor.getApvts().getParameter (id))
                param->setValueNotifyingHost (0.75f);
        processor.getStateInformation (seeded);
    }
    const auto seededValues = valuesInStateBlock (seeded);
    ASSERT_EQ (seededValues.size(), 23u);
    ASSERT_EQ (seededValues.at ("program"), 5);

    {
        juce::PropertiesFile settings (settingsFile, settingsOptions());
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("filterState", seeded.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    std::vector<ParameterValues> saved;

    for (int number = 1; number <= 2; ++number)
    {
        SCOPED_TRACE ("start " + std::to_string (number));
        StandaloneRun run (scratch, jack, home, number);

        ASSERT_TRUE (run.waitForWindow()) << run.output();
        ASSERT_TRUE (run.waitForJackPorts()) << jack.ports() << run.output();
        std::this_thread::sleep_for (std::chrono::seconds (runSeconds));

        // The editor opens at 1180 x 720 inside JUCE 7.0.5's window frame: a 4 px border, a 26 px
        // title bar and the 30 px banner that says the input is muted. It has painted itself once
        // its background and panel colours fill large areas; the wait only bounds a hang.
        constexpr unsigned long colourBackground = 0x040519, colourPanel = 0x110b33;
        auto picture = run.takePicture ({ colourBackground, colourPanel });
        const auto hasPainted = [&]
        {
            picture = run.takePicture ({ colourBackground, colourPanel });
            return picture.counts[colourBackground] > 5000 && picture.counts[colourPanel] > 5000;
        };
        hosts::waitUntil (hasPainted, std::chrono::seconds (30));
        EXPECT_EQ (picture.width, 1180 + 2 * 4);
        EXPECT_EQ (picture.height, 720 + 2 * 4 + 26 + 30);
        EXPECT_GT (picture.counts[colourBackground], 5000);
        EXPECT_GT (picture.counts[colourPanel], 5000);

        run.closeWindow();
        ASSERT_EQ (run.waitForExit(), 0) << run.output();

        juce::PropertiesFile settings (settingsFile, settingsOptions());
        ASSERT_TRUE (settings.containsKey ("filterState"));
        const auto setup = settings.getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");

        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (settings.getValue ("filterState")));
        saved.push_back (valuesInStateBlock (block));
    }

    EXPECT_EQ (saved[0], seededValues);
    EXPECT_EQ (saved[1], saved[0]);
}
