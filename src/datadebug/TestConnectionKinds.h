#pragma once
// The TCP kinds of TTestConnection, made by TTestConnection::Create.

#include "TestConnection.h"

std::unique_ptr<TTestConnection> MakeTcpServerConnection();
std::unique_ptr<TTestConnection> MakeTcpClientConnection();
