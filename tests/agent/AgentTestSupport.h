#pragma once
// Shared fixture pieces of the agent tests: a temporary installation (config file, data folder
// with the settings database made from agent/core/schema.sql, run folder).

#include <string>
#include <vector>

struct AgentTestInstall {
    std::string root;      // temporary folder, removed by the destructor
    std::string dataDir;
    std::string runDir;
    std::string workDir;
    std::string toolsDir;
    std::string configPath;
    std::string dbPath;

    // Makes the folders and writes the config; extraPlatformKeys are added under [Platform].
    explicit AgentTestInstall(const std::string& extraPlatformKeys = "");
    ~AgentTestInstall();

    // Creates the database from schema.sql (or from the given SQL instead).
    void createDatabase(const std::string& sql = "") const;
    // Runs SQL on a connection of its own; returns the first column of every row ("<NULL>" for NULL).
    std::vector<std::string> query(const std::string& sql) const;
    // Makes this install the process's configuration (VITREL_CONFIG + reload).
    void activate() const;
};

std::string readTextFile(const std::string& path);
std::string schemaSql();
