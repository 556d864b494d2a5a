#pragma once
// Control functions of the tests' ASIO driver DLL, found with GetProcAddress.
// The driver registers as an in-process COM class; the test program loads the
// same DLL to configure it and to read what the host wrote into its buffers.

// {5A0C1E27-6B7D-4D43-9E51-2F08B3C4D6A1}
#define VL_TEST_ASIO_CLSID_TEXT "{5A0C1E27-6B7D-4D43-9E51-2F08B3C4D6A1}"

extern "C" {

struct VlTestAsioConfig {
    long minimum, maximum, preferred, granularity;
    long latency;
    long sample_type;
    long outputs;
    double rate;
};

// Answers of drivers created from now on.
typedef void (*VlTestAsioConfigure)(const VlTestAsioConfig* config);
// Driver objects alive now.
typedef int (*VlTestAsioInstances)();
// Calls of controlPanel so far.
typedef int (*VlTestAsioPanels)();
// Lets the started driver's own thread run `count` buffer callbacks and waits
// for them; returns the number run (0 when no driver is started).
typedef int (*VlTestAsioRun)(int count);
// Sends a message to the host's asioMessage callback; returns its answer.
typedef long (*VlTestAsioMessage)(long selector, long value);
// Copies up to `capacity` recorded bytes of output `channel`; returns the number recorded.
typedef int (*VlTestAsioRecorded)(int channel, void* out, int capacity);
// Forgets the recordings.
typedef void (*VlTestAsioClear)();
// Calls of bufferSwitchTimeInfo whose answer was not its own argument.
typedef int (*VlTestAsioTimeInfoErrors)();
}
