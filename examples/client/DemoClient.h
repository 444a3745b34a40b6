// The example client: calls every method of a camera configuration server once, with
// real descriptors, through a listener and a banner listener of its own, and prints what
// it sent, what came back and every callback into a transcript. Its expectations are
// the rules of the example server (examples/server/ExampleServer.cpp).
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>

#include <memory>
#include <string>
#include <vector>

#include "Transcript.h"

namespace cfgsvr_example {

// The eighteen listener callbacks and the two banner listener callbacks.
const std::vector<std::string>& allCallbackNames();

// Runs the whole exchange and prints the summary; true when every call and every
// callback happened with the expected results.
bool runDemo(
    const std::shared_ptr<::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr>& server,
    Transcript& transcript);

}  // namespace cfgsvr_example
