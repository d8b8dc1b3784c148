#include "app/run/CommandLine.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/run/PipesimRun.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/NearestName.h"

namespace {

// What an argument the command does not take is: an unknown option, with
// the nearest one the command has, or a word that belongs to no option.
std::string notExpected(const CLI::App& app, const std::vector<std::string>& extras) {
  std::vector<std::string> options;
  for (const CLI::Option* o : app.get_options()) {
    for (const std::string& name : o->get_lnames()) options.push_back(name);
  }
  // An unknown option takes the word after it as its value: the option is
  // the mistake, not its value.
  for (const std::string& arg : extras) {
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') continue;
    const std::string name = arg.substr(0, arg.find('='));
    const std::string bare = name.substr(name.find_first_not_of('-'));
    return Orvex::excerpt(name) + ": no such option" + Orvex::didYouMean(bare, options, "--", "");
  }
  std::string words;
  for (std::size_t i = 0; i < extras.size() && i < 3; ++i) words += (i ? ", '" : "'") + Orvex::excerpt(extras[i]) + "'";
  if (extras.size() > 3) words += ", ...";
  return extras.size() == 1 ? words + ": a stray argument, neither an option nor an option's value"
                            : words + ": stray arguments, neither options nor options' values";
}

}  // namespace

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError& e) {
    const std::vector<std::string> extras = app.remaining();
    std::cerr << app.get_name() << ": " << (extras.empty() ? std::string(e.what()) : notExpected(app, extras))
              << "\nRun with --help for the options.\n";
    return kBadInput;
  } catch (const CLI::ParseError& e) {
    std::cerr << app.get_name() << ": " << e.what() << "\nRun with --help for the options.\n";
    return kBadInput;
  }
  return std::nullopt;
}
