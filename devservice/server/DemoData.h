#pragma once

#include "PasswordHash.h"

#include <filesystem>
#include <string>
#include <vector>

namespace devservice {

struct DemoSite {
    int id = 0;
    std::string site; // the domain, as the console shows and compares it
    std::vector<std::string> departments;
};

struct DemoOperatorSite {
    int siteId = 0;
    std::vector<std::string> departments; // the operator's departments of that site
};

struct DemoOperator {
    int id = 0;
    std::string email;
    std::string name;
    std::string picture; // a file of the picture folder, served under "/img/"
    std::string status;
    std::vector<DemoOperatorSite> sites;
    PasswordHash password;
};

// The account the service starts with, read from the data file. Passwords exist here only
// as their hashes.
struct DemoData {
    std::string account;
    int passwordIterations = PasswordHash::DefaultIterations; // the cost of every password hash
    std::vector<DemoSite> sites;
    std::vector<DemoOperator> operators;
    std::filesystem::path pictureFolder;
};

// What the program prints so a person can sign in: the first operator and the file's password.
struct DemoSignIn {
    std::string login;
    std::string password;
};

// Reads and checks the data file; throws std::runtime_error naming the file and the fault.
// passwordIterations: the cost of the password hashes; the program keeps the default, tests
// ask for little.
DemoData LoadDemoData(const std::filesystem::path& file, DemoSignIn* signIn = nullptr,
                      int passwordIterations = PasswordHash::DefaultIterations);

// data/demo.json of the source tree.
std::filesystem::path DefaultDemoDataFile();

} // namespace devservice
