// Serves the compiled-in asset table on 127.0.0.1 exactly as the window shell
// serves the app origin (same lookup, media types and content security
// policy), so the browser tests load the real built pages. Prints the port it
// took on the first line of standard output, then serves until killed.
#include <httplib.h>

#include <cstdio>
#include <string>

#include "assets.h"
#include "context.h"

int main() {
  httplib::Server server;
  server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    morva::assets::Response served = morva::assets::serve(morva::assets::embedded(), request.target,
                                                          request.get_header_value("Origin"),
                                                          morva::context::kContentSecurityPolicy);
    response.status = served.status;
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : served.headers) {
      if (name == "Content-Type") type = value;
      else response.set_header(name, value);
    }
    response.set_content(std::string(served.body.begin(), served.body.end()), type);
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "Morva Timer couldn't serve the pages: no port\n");
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
